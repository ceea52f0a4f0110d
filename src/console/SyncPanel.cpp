/*
 * Builds and drives the sync settings panel. The constructor lays out the fields in twips, loads
 * the saved account, starts a keyring probe and disables the console while the panel shows. Find
 * and Save each run their network or file work on one QThread through runBeside. They pass copies
 * of the form's values and a shared cancel flag, then handle the result back on the window's
 * thread. While that thread exists, isBusy refuses another Find, Save or Sync now. Sync now and
 * Cancel sync go to the global SyncRunner; the panel follows its status, and certificate failures
 * become a question and, on yes, a repeated Find or sync.
 */
#include "console/SyncPanel.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/Keepers.h"
#include "console/Panels.h"
#include "console/SyncRunner.h"
#include "console/ZARN_IFace.h"
#include "platform/Dialogs.h"
#include "platform/Twips.h"
#include "sync/Credentials.h"
#include "sync/DavClient.h"
#include "sync/Discovery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QThread>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Item text of index 0 in both collection boxes; its data is an empty QUrl, so choosing it puts an
// empty URL into the account that formAccount builds.
const QString kDoNotSync = u"(do not sync)"_s;
// Minutes offered by the Every box, each stored as its item's data; 0 is shown as "off", and
// showAccount falls back to index 0 for a saved value not in this list.
constexpr int kScheduleChoices[] = {0, 5, 15, 60};

// Assumes platform().dialogs is set before any question is asked.
Dialogs& dialogs()
{
    return *platform().dialogs;
}

// Text for the place label and the Save message; Nowhere, and any value the switch does not return
// for, falls through to the asked-at-each-sync text.
QString placeText(SecretPlace place)
{
    switch (place) {
    case SecretPlace::SecretService:
        return u"in the desktop's keyring"_s;
    case SecretPlace::ProtectedFolder:
        return u"sealed with your protected data"_s;
    case SecretPlace::Nowhere:
        break;
    }
    return u"not kept: asked at each sync"_s;
}

// The AddressBooks, TaskLists and Every boxes share this look; the area is given in twips and
// converted to pixels by twipsRect.
QComboBox* makeCombo(QWidget* parent, const QString& name, QRect twipsArea)
{
    auto* box = new LabelledComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(
        twipsRect(twipsArea.x(), twipsArea.y(), twipsArea.width(), twipsArea.height()));
    box->setFont(formFont(u"Arial"_s, 9.75));
    setColors(box, Colors::Cyan);
    return box;
}

// The collection's name for the list: its display name, else its URL's
// last part.
QString collectionName(const DavCollection& c)
{
    // A display name of only spaces counts as empty; the fallback is the whole URL text, which
    // fillCollections also puts in the tool tip.
    if (!c.displayName.trimmed().isEmpty())
        return c.displayName.trimmed();
    return c.url.toString();
}

// Puts `found` into `box` after "(do not sync)", choosing `keep` when it
// is among them, else the only one, else the first.
void fillCollections(QComboBox* box, const QList<DavCollection>& found, const QUrl& keep)
{
    // Rebuilt from scratch on each Find, so collections from an earlier server do not remain.
    box->clear();
    box->addItem(kDoNotSync, QUrl());
    // Default choice: with nothing found only "(do not sync)" exists, so index 0; otherwise index
    // 1, the first found. Example: found = [A, B] and keep = B's URL puts B at index 2 and chooses
    // it; a keep not among them leaves 1.
    int chosen = found.isEmpty() ? 0 : 1;
    for (const DavCollection& c : found) {
        box->addItem(collectionName(c), c.url);
        box->setItemData(box->count() - 1, c.url.toString(), Qt::ToolTipRole);
        // An empty keep, as when "(do not sync)" was current, never matches, so the default stays.
        if (!keep.isEmpty() && c.url == keep)
            chosen = box->count() - 1;
    }
    box->setCurrentIndex(chosen);
}

// The saved collection before any Find: named by its URL's last part.
void showSavedCollection(QComboBox* box, const QUrl& saved)
{
    // Shows only the saved URL until Find lists the server's collections, so formAccount keeps the
    // saved choice even without a Find.
    box->clear();
    box->addItem(kDoNotSync, QUrl());
    if (saved.isEmpty())
        return;
    // Example: the path /dav/books/home/ loses its trailing slash and its last section gives home;
    // a path of only slashes ends empty, and the full URL is shown instead.
    QString name = saved.path();
    while (name.endsWith(u'/'))
        name.chop(1);
    name = name.section(u'/', -1);
    box->addItem(name.isEmpty() ? saved.toString() : name, saved);
    box->setItemData(1, saved.toString(), Qt::ToolTipRole);
    box->setCurrentIndex(1);
}

// Two accounts that differ only in their trusted certificates.
bool sameSettings(SyncAccount a, SyncAccount b)
{
    // The parameters are copies, so clearing them leaves the callers' accounts untouched;
    // certificates trusted in the panel then do not make the form count as unsaved in
    // B_SyncNow_Click.
    a.trustedFingerprints.clear();
    b.trustedFingerprints.clear();
    return a == b;
}

} // namespace

// Example: "AB12CD" becomes "ab:12:cd"; an odd trailing character is dropped, and an empty input
// gives an empty string.
QString SyncPanel::groupedFingerprint(const QByteArray& hex)
{
    const QByteArray lower = hex.toLower();
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < lower.size(); i += 2)
        pairs.append(QString::fromLatin1(lower.mid(i, 2)));
    return pairs.join(u':');
}

// m_folder is read once, so the panel keeps working on the folder of the user signed in when it
// opened; m_cancel starts as a fresh, unset flag.
SyncPanel::SyncPanel(QWidget* frame, ZARN_IFace* console)
    : QWidget(frame), m_console(console), m_folder(userFiles().folder),
      m_cancel(std::make_shared<std::atomic_bool>(false))
{
    // The panel deletes itself when closed, and the destructor then waits for its threads.
    setAttribute(Qt::WA_DeleteOnClose);
    setupChildForm(this, u"ALERT_Sync"_s, 6105, 4740);
    const QFont fieldFont = formFont(u"Arial"_s, 9.75);
    auto* title = makeLabel(
        this, u"Label1"_s, u"Sync with your server, %1:"_s.arg(signedInUser()), 120, 30,
        4800, 420, Colors::Yellow, formFont(u"Arial"_s, 14.25), Align::Left, true);
    auto* close = makeTextButton(
        this, u"B_Close"_s, u"Close"_s, {5160, 15}, [this] { B_Close_Click(); }, 14.25);

    // The fields' captions: name, text, left, top (twips).
    const struct
    {
        const char* name;
        const char* text;
        int left;
        int top;
    } captions[] = {
        {"L_Server", "Server:", 120, 570},       {"L_User", "User name:", 120, 960},
        {"L_Password", "Password:", 120, 1350},  {"L_AddressBook", "Address book:", 120, 1740},
        {"L_TaskList", "Task list:", 120, 2130}, {"L_Every", "Sync every:", 3120, 2520},
    };
    for (const auto& c : captions)
        makeLabel(this, QString::fromLatin1(c.name), QString::fromLatin1(c.text), c.left, c.top,
                  1320, 300, Colors::LightBlue, fieldFont);
    m_server = makeLineEdit(this, u"Server"_s, 1500, 510, 4485, 330, Colors::Cyan, fieldFont, true);
    m_server->setPlaceholderText(u"https://dav.example.org/"_s);
    m_user = makeLineEdit(this, u"UserName"_s, 1500, 900, 2505, 330, Colors::Cyan, fieldFont, true);
    m_password =
        makeLineEdit(this, u"Password"_s, 1500, 1290, 2505, 330, Colors::Cyan, fieldFont, true);
    m_password->setEchoMode(QLineEdit::Password);
    // A thin light-blue edge shows each box on the black panel, with or
    // without the focus.
    for (QLineEdit* edit : {m_server, m_user, m_password})
        edit->setStyleSheet(
            u"QLineEdit { border: 1px solid rgb(128, 128, 255); padding-left: 2px; background: black; color: cyan; }"_s);
    auto* find = makeTextButton(
        this, u"B_Find"_s, u"&Find"_s, {4080, 1080}, [this] { B_Find_Click(); }, 14.25);
    m_addressBooks = makeCombo(this, u"AddressBooks"_s, {1500, 1680, 4485, 330});
    m_taskLists = makeCombo(this, u"TaskLists"_s, {1500, 2070, 4485, 330});
    m_onSignIn = new QCheckBox(u"Sync when I sign in"_s, this);
    m_onSignIn->setObjectName(u"OnSignIn"_s);
    m_onSignIn->setGeometry(twipsRect(120, 2460, 2880, 330));
    m_onSignIn->setFont(fieldFont);
    setColors(m_onSignIn, Colors::LightBlue);
    m_every = makeCombo(this, u"Every"_s, {4320, 2460, 1665, 330});
    // Each item's data is its minute count, which formAccount reads and showAccount looks up with
    // findData.
    for (const int minutes : kScheduleChoices)
        m_every->addItem(minutes == 0 ? u"off"_s : u"%1 minutes"_s.arg(minutes), minutes);
    // Left empty here; showPlace fills it once the keyring probe ends.
    m_place = makeLabel(this, u"L_Place"_s, QString(), 120, 2880, 5865, 300, Colors::LightBlue,
                        fieldFont);
    auto* save = makeTextButton(
        this, u"B_Save"_s, u"Save"_s, {120, 3240}, [this] { B_Save_Click(); }, 14.25);
    auto* syncNow = makeTextButton(
        this, u"B_SyncNow"_s, u"Sync now"_s, {1500, 3240}, [this] { B_SyncNow_Click(); }, 14.25);
    auto* cancelSync = makeTextButton(
        this, u"B_CancelSync"_s, u"&Cancel sync"_s, {3420, 3240}, [this] { B_CancelSync_Click(); },
        14.25);
    m_status = makeLabel(this, u"L_Status"_s, QString(), 120, 3780, 5865, 870, Colors::Yellow,
                         fieldFont, Align::Left, false, true);
    m_status->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* hover = new TextButtonHover(this);
    for (QLabel* b : {find, save, syncNow, cancelSync, close})
        hover->addButton(b);
    hover->addResetArea(title);
    hover->addResetArea(m_status);
    hover->addResetArea(m_place);
    hover->addResetArea(this);
    // Escape does the same as the Close button.
    answerKeys(this, {{Qt::Key_Escape, [this] { B_Close_Click(); }}});

    // The keyboard: the text buttons by shortcut (none of the console's),
    // the fields by Tab.
    const struct
    {
        QLabel* button;
        QKeySequence keys;
        QString description;
        std::function<void()> action;
    } keys[] = {
        {find, QKeySequence(u"Alt+F"_s),
         u"Finds your address books and task lists on the server."_s, [this] { B_Find_Click(); }},
        {save, QKeySequence(u"Ctrl+S"_s), u"Keeps these settings and the password."_s,
         [this] { B_Save_Click(); }},
        {syncNow, QKeySequence(Qt::Key_F5), u"Syncs your contacts and tasks now."_s,
         [this] { B_SyncNow_Click(); }},
        {cancelSync, QKeySequence(u"Alt+C"_s), u"Stops the sync that runs."_s,
         [this] { B_CancelSync_Click(); }},
    };
    // Each shortcut fires only while the focus is in the panel or its children, so it does not
    // clash with the console's keys. The description names the same sequence in native form, for
    // example Ctrl+S.
    for (const auto& k : keys) {
        auto* shortcut = new QShortcut(k.keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, k.action);
        // Read by a screen reader, and shown where the pointer rests.
        const QString described =
            u"%1 Shortcut: %2."_s.arg(k.description, k.keys.toString(QKeySequence::NativeText));
        k.button->setAccessibleDescription(described);
        k.button->setToolTip(described);
    }
    m_server->setAccessibleName(u"Server address"_s);
    m_user->setAccessibleName(u"User name"_s);
    m_password->setAccessibleName(u"Server password"_s);
    m_addressBooks->setAccessibleName(u"Address book"_s);
    m_taskLists->setAccessibleName(u"Task list"_s);
    m_every->setAccessibleName(u"Sync every"_s);
    m_status->setAccessibleName(u"Sync status"_s);
    // Reading order: the fields, Find beside the user name and password,
    // the choices, the actions, and Close.
    setTabChain({m_server, m_user, find, m_password, m_addressBooks, m_taskLists, m_onSignIn, m_every, save,
                 syncNow, cancelSync, close});
    setAccessibleName(u"Sync"_s);
    setAccessibleDescription(
        u"Your server for contacts and tasks. Alt+F finds your address books and task lists, "
        "Ctrl+S saves, F5 syncs now, Alt+C cancels the sync; Escape closes."_s);

    // m_saved is the account as last saved. m_trusted starts from its fingerprints, grows with
    // each certificate trusted in this panel, and goes into every account formAccount builds.
    m_saved = loadSyncAccount(m_folder);
    m_trusted = m_saved.trustedFingerprints;
    // showAccount runs first, so the password box is already cleared when the probe's handler sets
    // its placeholder.
    showAccount();
    showPlace();
    // Without a runner the panel still edits settings, but Sync now fails and no progress is
    // shown.
    if (SyncRunner* runner = SyncRunner::instance()) {
        connect(runner, &SyncRunner::statusChanged, this, &SyncPanel::setStatusLine);
        // Only user-triggered outcomes reach syncFinished, so a scheduled or sign-in sync never
        // raises a certificate question from the panel.
        connect(runner, &SyncRunner::finished, this,
                [this](const SyncOutcome& outcome, SyncRunner::Trigger trigger) {
                    if (trigger == SyncRunner::Trigger::User)
                        syncFinished(outcome);
                });
        // Starts with what the runner last reported, so a sync already running shows its progress
        // at once.
        m_status->setText(runner->statusText());
    }

    // Load.
    move(twipsPoint(1650, 1800));
    raise();
    setStatus(Caption::AwaitingInput);
    // The console stays disabled until B_Close_Click enables it again.
    console->setEnabled(false);
    PlayCue(u"question"_s);
}

SyncPanel::~SyncPanel()
{
    // Work beside the window never outlives its panel: it is told to stop
    // and waited for.
    *m_cancel = true;
    // m_cancel is set first so that a Find, whose DavClient holds the same flag, can stop before
    // wait() blocks. A Save and the place probe take no flag and are waited for whole.
    for (QThread* t : {m_worker, m_placeWorker}) {
        if (t) {
            t->wait();
            delete t;
        }
    }
}

QString SyncPanel::statusText() const
{
    return m_status->text();
}

// Fills the form from m_saved. The password box is always left empty: the stored password is never
// read back into the form.
void SyncPanel::showAccount()
{
    m_server->setText(m_saved.server.toString());
    m_user->setText(m_saved.userName);
    m_password->clear();
    showSavedCollection(m_addressBooks, m_saved.addressBook);
    showSavedCollection(m_taskLists, m_saved.taskList);
    m_onSignIn->setChecked(m_saved.onSignIn);
    // A saved minute count not among kScheduleChoices, for example 30, gives findData -1 and shows
    // "off".
    const int at = m_every->findData(m_saved.everyMinutes);
    m_every->setCurrentIndex(at < 0 ? 0 : at);
}

void SyncPanel::showPlace()
{
    // Asking the bus for a keyring may take a moment: beside the window.
    if (m_placeWorker)
        return;
    m_place->setText(u"Looking for a place to keep the password…"_s);
    // The result is passed through a shared pointer, so the thread and the finished handler both
    // hold it however long either lives.
    auto place = std::make_shared<SecretPlace>(SecretPlace::Nowhere);
    const QString folder = m_folder;
    m_placeWorker = QThread::create([place, folder] { *place = secretPlaceFor(folder); });
    // The handler runs on the window's thread, since its context object lives there; wait() makes
    // sure the thread has fully ended before it is deleted.
    connect(m_placeWorker, &QThread::finished, this, [this, place] {
        m_placeWorker->wait();
        delete m_placeWorker;
        m_placeWorker = nullptr;
        m_place->setText(u"Password: %1."_s.arg(placeText(*place)));
        // With nowhere to keep the password, an empty box means the user is asked at sync time;
        // otherwise Save leaves the stored password as it is when the box is empty.
        m_password->setPlaceholderText(*place == SecretPlace::Nowhere
                                           ? u"asked at each sync"_s
                                           : u"unchanged when left empty"_s);
    });
    m_placeWorker->start();
}

void SyncPanel::setStatusLine(const QString& text)
{
    m_status->setText(text);
}

// Puts the message on the status line and also shows it as an error.
void SyncPanel::fail(const QString& text)
{
    setStatusLine(text);
    ShowError(text);
}

// Only the server, user, password and collection boxes lock while Find or Save runs; the buttons
// stay live and guard themselves with isBusy.
void SyncPanel::setWorking(bool working)
{
    for (QWidget* w : {static_cast<QWidget*>(m_server), static_cast<QWidget*>(m_user),
                       static_cast<QWidget*>(m_password), static_cast<QWidget*>(m_addressBooks),
                       static_cast<QWidget*>(m_taskLists)})
        w->setEnabled(!working);
}

// Precondition: m_worker is null, which each caller checks through isBusy. work runs on a new
// QThread. done runs on the window's thread after that thread is deleted and the fields are
// enabled again, so done may call B_Find_Click and start a new worker.
void SyncPanel::runBeside(std::function<void()> work, std::function<void()> done)
{
    m_worker = QThread::create(std::move(work));
    setWorking(true);
    connect(m_worker, &QThread::finished, this, [this, done = std::move(done)] {
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
        setWorking(false);
        done();
    });
    m_worker->start();
}

bool SyncPanel::formAccount(SyncAccount& out, QString& problem) const
{
    QString typed = m_server->text().trimmed();
    if (typed.isEmpty()) {
        problem =
            u"Type the address of your server first (for example https://dav.example.org/)."_s;
        return false;
    }
    // A bare host name means the secure address.
    if (!typed.contains(u"://"_s))
        typed.prepend(u"https://"_s);
    // StrictMode rejects malformed input rather than correcting it, so isValid catches it.
    const QUrl server(typed, QUrl::StrictMode);
    const QString scheme = server.scheme().toLower();
    if (!server.isValid() || server.host().isEmpty() ||
        (scheme != u"http"_s && scheme != u"https"_s)) {
        problem =
            u"\"%1\" is not a server address: type one such as https://dav.example.org/."_s.arg(
                m_server->text().trimmed());
        return false;
    }
    // Starts from a default account, so nothing from the value `out` held before survives.
    out = SyncAccount();
    out.server = server;
    out.userName = m_user->text().trimmed();
    out.addressBook = m_addressBooks->currentData().toUrl();
    out.taskList = m_taskLists->currentData().toUrl();
    out.onSignIn = m_onSignIn->isChecked();
    out.everyMinutes = m_every->currentData().toInt();
    // Fingerprints trusted in this panel, not only the saved ones, go with every Find and Save.
    out.trustedFingerprints = m_trusted;
    return true;
}

void SyncPanel::B_Find_Click()
{
    if (isBusy())
        return;
    PlayCue(u"processing"_s);
    SyncAccount account;
    QString problem;
    if (!formAccount(account, problem)) {
        fail(problem);
        return;
    }
    setStatusLine(
        u"Looking for your address books and task lists on %1…"_s.arg(account.server.host()));
    // A new flag for each Find: a flag set by Cancel or Close for an earlier run does not stop
    // this one, and the old run keeps its own.
    m_cancel = std::make_shared<std::atomic_bool>(false);
    auto found = std::make_shared<Discovered>();
    const QString typed = m_password->text();
    const QString folder = m_folder;
    const std::shared_ptr<std::atomic_bool> cancel = m_cancel;
    const QStringList otherServers = m_otherServers;
    runBeside(
        [found, account, typed, folder, cancel, otherServers] {
            DavClient::Options options;
            options.user = account.userName;
            // An empty password box falls back to the stored password, read on the worker thread;
            // if none is stored, an empty password is sent.
            options.password =
                typed.isEmpty() ? storedServerPassword(folder, account).value_or(QString()) : typed;
            options.trustedFingerprints = account.trustedFingerprints;
            options.otherServers = otherServers;
            // Each request gives up after 15 seconds and is retried once.
            options.timeout = std::chrono::seconds(15);
            options.retries = 1;
            // The raw pointer stays valid because this lambda holds its own copy of the shared
            // flag.
            options.cancel = cancel.get();
            DavClient client(options);
            *found = discoverCollections(client, account.server);
        },
        [this, found, account] {
            // On yes, the fingerprint is in m_trusted, so the repeated Find carries it. A
            // fingerprint that was already tried is refused without a question, which ends the
            // loop.
            if (found->error == DavError::Certificate) {
                if (trustCertificate(account.server, found->fingerprint,
                                     account.trustedFingerprints))
                    B_Find_Click();
                else
                    fail(found->message);
                return;
            }
            // Same pattern for a redirect: after a yes its origin is in m_otherServers, which the
            // next Find passes to DavClient. A second refusal from the same origin is not asked
            // about again.
            if (found->error == DavError::OtherServer) {
                if (followToOtherServer(account.server, found->redirect))
                    B_Find_Click();
                else
                    fail(found->message);
                return;
            }
            if (!found->ok()) {
                fail(found->message);
                return;
            }
            // The current choices, whether saved or picked after an earlier Find, survive the
            // refill when the server still lists them.
            const QUrl keepBook = m_addressBooks->currentData().toUrl();
            const QUrl keepTasks = m_taskLists->currentData().toUrl();
            fillCollections(m_addressBooks, found->addressBooks, keepBook);
            fillCollections(m_taskLists, found->taskLists, keepTasks);
            // The counts come from the lists just found, not from the boxes, which also hold the
            // "(do not sync)" entry.
            setStatusLine(
                u"Found %1 address book(s) and %2 task list(s) of %3. Choose, then Save."_s
                    .arg(found->addressBooks.size())
                    .arg(found->taskLists.size())
                    .arg(account.userName));
        });
}

void SyncPanel::B_Save_Click()
{
    if (isBusy())
        return;
    PlayCue(u"processing"_s);
    SyncAccount account;
    QString problem;
    if (!formAccount(account, problem)) {
        fail(problem);
        return;
    }
    // before is the account as last saved; the worker gets it by value, together with the form's
    // account.
    const SyncAccount before = m_saved;
    const QString typed = m_password->text();
    const QString folder = m_folder;
    // Three results come back from the worker; each starts as success or Nowhere, so a step never
    // taken reads that way.
    auto saved = std::make_shared<Status>(Status::success());
    auto kept = std::make_shared<Status>(Status::success());
    auto place = std::make_shared<SecretPlace>(SecretPlace::Nowhere);
    setStatusLine(u"Saving…"_s);
    m_cancel = std::make_shared<std::atomic_bool>(false);
    runBeside(
        [=] {
            *saved = saveSyncAccount(folder, account);
            if (!saved->ok())
                return;
            // A password kept for another server or user is no longer needed.
            const bool moved =
                before.server != account.server || before.userName != account.userName;
            // Example: changing only the user name forgets the password stored for the saved
            // server and the old user; an invalid or empty saved server skips this.
            if (moved && before.server.isValid() && !before.server.isEmpty())
                forgetServerPassword(folder, before);
            // storeServerPassword reports through place where the password went; with an empty box
            // only the place is probed, and the stored password stays.
            if (!typed.isEmpty())
                *kept = storeServerPassword(folder, account, typed, place.get());
            else
                *place = secretPlaceFor(folder);
        },
        [this, saved, kept, place, account, typed] {
            if (!saved->ok()) {
                fail(u"The sync settings could not be saved: %1"_s.arg(saved->message()));
                return;
            }
            // m_saved follows the form only after the file is written. The runner's reloadAccount
            // then drops its session password if the server or user changed.
            m_saved = account;
            SyncRunner* runner = SyncRunner::instance();
            if (runner)
                runner->reloadAccount();
            m_password->clear();
            if (!kept->ok()) {
                // The settings are kept; the password only for this session.
                if (runner)
                    runner->setSessionPassword(typed);
                fail(u"The settings are saved, but the password could not be kept: %1"_s.arg(
                    kept->message()));
                return;
            }
            // A typed password with nowhere to keep it is given to the runner, so later syncs in
            // this session need not ask for it.
            if (!typed.isEmpty() && *place == SecretPlace::Nowhere && runner)
                runner->setSessionPassword(typed);
            QString text = u"Saved. Password: %1."_s.arg(placeText(*place));
            if (!account.configured())
                text += u" Choose an address book or a task list to sync (Find lists them)."_s;
            // The place label now shows the place reported by this Save, replacing the probe's
            // result.
            m_place->setText(u"Password: %1."_s.arg(placeText(*place)));
            setStatusLine(text);
        });
}

void SyncPanel::B_SyncNow_Click()
{
    if (isBusy())
        return;
    PlayCue(u"processing"_s);
    SyncRunner* runner = SyncRunner::instance();
    if (!runner) {
        fail(u"Sync is not available here."_s);
        return;
    }
    // The runner allows one job at a time; this check gives a message where syncNow would only
    // return false.
    if (runner->isRunning()) {
        setStatusLine(u"A sync runs already."_s);
        return;
    }
    SyncAccount shown;
    QString problem;
    // A form whose server cannot be parsed skips this check, since Sync now uses only the saved
    // account. Otherwise, any difference except trusted fingerprints is refused.
    if (formAccount(shown, problem) && !sameSettings(shown, m_saved)) {
        fail(u"Save your changes first: \"Sync now\" syncs the saved settings."_s);
        return;
    }
    if (!m_saved.configured()) {
        fail(
            u"Sync is not set up: choose a server and an address book or a task list, then Save."_s);
        return;
    }
    // A typed password becomes the runner's session password, replacing any earlier one; it is not
    // stored.
    if (!m_password->text().isEmpty())
        runner->setSessionPassword(m_password->text());
    // The outcome arrives later through SyncRunner::finished and syncFinished; syncNow reloads the
    // account from the file itself.
    runner->syncNow(SyncRunner::Trigger::User);
}

void SyncPanel::B_CancelSync_Click()
{
    PlayCue(u"processing"_s);
    *m_cancel = true;
    // The user is told only when no sync runs and no Find or Save runs; during a Find or Save,
    // setting the flag is all that happens.
    if (SyncRunner* runner = SyncRunner::instance(); runner && runner->isRunning())
        runner->cancel();
    else if (!isBusy())
        setStatusLine(u"No sync is running."_s);
}

void SyncPanel::B_Close_Click()
{
    PlayCue(u"processing"_s);
    // A Find or Save at work is told to stop; the panel waits for it as
    // it goes. A sync goes on beside the console.
    *m_cancel = true;
    // Undoes the constructor's disabling. close() then deletes the panel through WA_DeleteOnClose,
    // and the destructor waits for any worker.
    enableConsole();
    setStatus(Caption::Ready);
    close();
}

bool SyncPanel::trustCertificate(const QUrl& server, const QByteArray& fingerprint,
                                  const QStringList& tried)
{
    // A certificate that was trusted already and still failed is not
    // asked about again: another yes would change nothing.
    const QString hex = QString::fromLatin1(fingerprint).toLower();
    // An empty fingerprint gets no question, nor does one already in tried; a trusted certificate
    // that still fails thus ends the retry loop of Find and syncFinished.
    if (hex.isEmpty() || tried.contains(hex))
        return false;
    const QString host =
        server.port() > 0 ? u"%1:%2"_s.arg(server.host()).arg(server.port()) : server.host();
    PlayCue(u"question"_s);
    const int answer =
        dialogs().messageBox(u"The certificate of %1 cannot be checked: it may be self-signed, or "
                             u"someone may stand between you "
                             "and the server.\n\nIts SHA-256 fingerprint is:\n%2\n\nCompare it "
                             "with the one your server's "
                             "administrator gives you. Trust this certificate for %1?"_s.arg(
                                 host, groupedFingerprint(fingerprint)),
                             u"Certificate"_s, MsgStyle::Question);
    if (answer != MsgAnswer::Yes)
        return false;
    // m_trusted grows without duplicates; it reaches the file through a later Save, unless the
    // server matches below.
    if (!m_trusted.contains(hex))
        m_trusted.append(hex);
    // Kept at once with the saved account of the same server; for a new
    // server, with the settings when they are saved.
    if (m_saved.server.host() == server.host() && m_saved.server.port() == server.port()) {
        SyncAccount account = loadSyncAccount(m_folder);
        if (!account.trustedFingerprints.contains(hex))
            account.trustedFingerprints.append(hex);
        if (const Status saved = saveSyncAccount(m_folder, account); !saved.ok()) {
            fail(u"The trusted certificate could not be saved: %1"_s.arg(saved.message()));
            return false;
        }
        // Only the fingerprints of m_saved change, so sameSettings still sees the rest as saved;
        // the runner reads the file again.
        m_saved.trustedFingerprints = account.trustedFingerprints;
        if (SyncRunner* runner = SyncRunner::instance())
            runner->reloadAccount();
    }
    return true;
}

bool SyncPanel::followToOtherServer(const QUrl& server, const QUrl& other)
{
    // The consent is keyed by originOf(other), the same strings that Find passes to DavClient as
    // otherServers.
    const QString origin = originOf(other);
    // Agreed to already and still refused: another yes would change nothing.
    if (!other.isValid() || other.host().isEmpty() || m_otherServers.contains(origin))
        return false;
    auto named = [](const QUrl& url) {
        return url.port() > 0 ? u"%1:%2"_s.arg(url.host()).arg(url.port()) : url.host();
    };
    PlayCue(u"question"_s);
    const int answer = dialogs().messageBox(
        u"%1 sends Zarn on to another server, %2, to find your address books and task lists.\n\n"
        u"Send your user name and password to %2? Say yes only if you know that this server "
        u"belongs to the same service."_s.arg(named(server), named(other)),
        u"Another server"_s, MsgStyle::Question);
    if (answer != MsgAnswer::Yes)
        return false;
    // Kept only in m_otherServers and never saved, so the consent lasts as long as this panel.
    m_otherServers.append(origin);
    return true;
}

void SyncPanel::syncFinished(const SyncOutcome& outcome)
{
    // tried is the fingerprint list the failed sync used: the runner's loaded account, or m_saved
    // when there is no runner.
    if (outcome.error == DavError::Certificate) {
        const QStringList tried = SyncRunner::instance()
                                      ? SyncRunner::instance()->account().trustedFingerprints
                                      : m_saved.trustedFingerprints;
        // On yes the sync starts again. The fingerprint reaches the file when m_saved's server
        // matches, and syncNow reloads the account from that file.
        if (trustCertificate(m_saved.server, outcome.fingerprint, tried)) {
            if (SyncRunner* runner = SyncRunner::instance())
                runner->syncNow(SyncRunner::Trigger::User);
        }
        return;
    }
    // A cancelled sync gets no error cue. For other failures, the summary is already on the status
    // line through statusChanged, since finishSync sets the status before it emits finished.
    if (!outcome.ok() && outcome.error != DavError::Cancelled)
        PlayCue(u"error"_s);
}

} // namespace zarn
