/*
 * Builds the account panel and runs its three actions: changing the password, switching the
 * protection of the user's folder, and choosing the idle sign-out time. Each action asks through
 * the platform dialogs and checks the typed password against the current session. The idle choice
 * is saved at once, while the slow password and protection work goes to runBeside. runBeside
 * starts one worker thread and greys the panel; when the thread finishes, a handler on the panel's
 * thread deletes it, restores the panel and calls the action's completion.
 */
#include "console/AccountPanel.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/Keepers.h"
#include "app/SignedIn.h"
#include "console/Panels.h"
#include "console/ZARN_IFace.h"
#include "interop/Backup.h"
#include "platform/Twips.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "store/Settings.h"
#include "users/UserRegistry.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QThread>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Counts panels with a worker running: raised when runBeside starts a thread, lowered when its
// finished handler or the panel's destructor deletes it.
int g_busyPanels = 0;

Dialogs& dialogs()
{
    return *platform().dialogs;
}

void inform(const QString& text, const QString& title)
{
    dialogs().messageBox(text, title, MsgStyle::Information);
}

std::optional<QString> askPassword(const QString& prompt, const QString& title)
{
    return dialogs().inputBox(prompt, title, InputEcho::Password);
}

// Zero minutes means idle sign-out is off; 15, for instance, reads "after 15 idle minutes".
QString idleText(int minutes)
{
    return minutes == 0 ? u"off"_s : u"after %1 idle minutes"_s.arg(minutes);
}

} // namespace

bool AccountPanel::anyBusy()
{
    return g_busyPanels > 0;
}

AccountPanel::AccountPanel(QWidget* frame, ZARN_IFace* console)
    : QWidget(frame), m_console(console)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setupChildForm(this, u"ALERT_Account"_s, 6120, 1755);
    auto* label =
        makeLabel(this, u"Label1"_s, u"Your account, %1:"_s.arg(signedInUser()), 120, 30,
                  4800, 420, Colors::Yellow, formFont(u"Arial"_s, 15.75), Align::Left, true);
    auto* password = makeTextButton(
        this, u"B_Password"_s, u"Pass&word"_s, {120, 540}, [this] { B_Password_Click(); }, 15.75);
    m_protect = makeTextButton(
        this, u"B_Protect"_s, u"&Protect"_s, {1740, 540}, [this] { B_Protect_Click(); }, 15.75);
    auto* idle = makeTextButton(
        this, u"B_Idle"_s, u"&Idle sign-out"_s, {3420, 540}, [this] { B_Idle_Click(); }, 15.75);
    auto* close = makeTextButton(
        this, u"B_Close"_s, u"Close"_s, {5160, 45}, [this] { B_Close_Click(); }, 15.75);
    m_state = makeLabel(this, u"L_State"_s, QString(), 120, 1050, 5880, 300, Colors::LightBlue,
                        formFont(u"Arial"_s, 9.75));
    m_working = makeLabel(this, u"L_Working"_s, QString(), 120, 1365, 2700, 300, Colors::Yellow,
                          formFont(u"Arial"_s, 9.75));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(u"Progress"_s);
    m_progress->setGeometry(twipsRect(2880, 1410, 3120, 210));
    m_progress->setRange(0, 0); // busy: the work tells no steps
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(u"Progress"_s);
    m_progress->hide();
    auto* hover = new TextButtonHover(this);
    // The text buttons are labels, which is why they go into a QLabel list and are greyed out with
    // the other labels while work runs.
    for (QLabel* b : std::initializer_list<QLabel*>{password, m_protect, idle, close})
        hover->addButton(b);
    hover->addResetArea(label);
    hover->addResetArea(m_state);
    hover->addResetArea(this);
    setTabChain({password, static_cast<QWidget*>(m_protect), idle, close});
    // W and C both start the password change; the keys call the same handlers as the buttons, so
    // the busy guards hold for keys too.
    answerKeys(this, {{Qt::Key_W, [this] { B_Password_Click(); }},
                      {Qt::Key_C, [this] { B_Password_Click(); }},
                      {Qt::Key_P, [this] { B_Protect_Click(); }},
                      {Qt::Key_I, [this] { B_Idle_Click(); }},
                      {Qt::Key_Escape, [this] { B_Close_Click(); }}});
    setAccessibleName(u"Your account"_s);
    setAccessibleDescription(
        u"W (or C) changes your password, P switches the protection of your data with your password "
        "on or off, I chooses when an idle console signs you out; Escape closes."_s);
    showState();

    // Load.
    placePanel(this);
    setStatus(Caption::AwaitingInput);
    // The console stays disabled while the panel is open; Close enables it again.
    console->setEnabled(false);
    PlayCue(u"question"_s);
}

AccountPanel::~AccountPanel()
{
    // The switch is never left running without its panel (the program
    // ending meanwhile): it is waited for.
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
        // The finished handler is tied to this panel and does not run once it is gone, so the
        // count is lowered here instead.
        --g_busyPanels;
    }
}

void AccountPanel::showState()
{
    const AppState& s = appState();
    // The protection state is read from the folder itself each time, so the button and text follow
    // what the last switch actually left.
    const bool on = isProtected(userFiles().folder);
    m_protect->setText(on ? u"Unprotect"_s : u"Protect"_s);
    m_protect->adjustSize();
    m_state->setText(u"Your data is %1. Idle sign-out: %2."_s.arg(
        on ? u"protected with your password"_s : u"not protected"_s, idleText(s.IdleMinutes)));
    m_protect->setAccessibleDescription(on ? u"Stores your data unprotected again."_s
                                           : u"Protects your data with your password."_s);
}

void AccountPanel::B_Close_Click()
{
    // Close is refused while work runs, so the panel stays open until its completion has been
    // shown.
    if (isBusy())
        return;
    PlayCue(u"processing"_s);
    enableConsole();
    setStatus(Caption::Ready);
    close();
}

void AccountPanel::B_Password_Click()
{
    if (isBusy())
        return;
    PlayCue(u"processing"_s);
    const QString title = u"Change Password"_s;
    const std::optional<QString> old = askPassword(u"Please enter your current password."_s, title);
    if (!old)
        return;
    QString problem;
    // An empty problem means the password simply did not match; a non-empty one says why the check
    // could not be made, and is shown instead.
    if (!currentSession()->isOwnPassword(*old, problem)) {
        ShowError(problem.isEmpty()
                      ? u"That is not your current password: the password is not changed."_s
                      : u"The password is not changed: %1"_s.arg(problem));
        return;
    }
    const std::optional<QString> first =
        askPassword(u"Please enter the new password you wish to use."_s, title);
    if (!first)
        return;
    const std::optional<QString> second =
        askPassword(u"Please verify the same password."_s, u"Password Verification"_s);
    if (!second)
        return;
    // The rules of account creation.
    if (*first != *second) {
        ShowError(u"Passwords do not match, please re-enter."_s);
        return;
    }
    // Two empty entries pass the match check above, so emptiness is rejected separately.
    if (first->isEmpty()) {
        ShowError(u"You must enter a password."_s);
        return;
    }
    // Each step of the change derives keys from a password, and the last
    // reseals every file: beside the window, as the protection switch
    // works. The session outlives the work: it does not end while the
    // panel is busy.
    const Session* session = currentSession();
    // Plain copies are captured, since the worker thread runs after this method has returned.
    const QString oldPassword = *old;
    const QString newPassword = *first;
    runBeside(
        u"Changing your password…"_s,
        [session, oldPassword, newPassword] { return session->changePassword(oldPassword, newPassword); },
        [this, title](const Status& done) {
            // Runs on the panel's thread after the panel is restored; a failure shows the
            // session's own message.
            if (!done.ok()) {
                ShowError(done.message());
                return;
            }
            inform(u"Your password is changed. Sign in with the new one from now on."_s, title);
        });
}

void AccountPanel::B_Protect_Click()
{
    if (isBusy())
        return;
    PlayCue(u"processing"_s);
    // The direction is chosen from the folder's state at the click: a protected folder is
    // unprotected, and the reverse.
    const bool switchOn = !isProtected(userFiles().folder);
    const QString title = switchOn ? u"Protect My Data"_s : u"Unprotect My Data"_s;
    if (switchOn) {
        // Backups made so far hold the data unprotected: they go, and the
        // question says so.
        QString backups;
        // The backup sentence is added only when the user has rotating backups, which switching on
        // deletes and replaces.
        if (!rotatingBackups(installation().dataPath, signedInUser()).isEmpty())
            backups = u"Your earlier backups in BACKUPS/%1 that are not protected are deleted, "
                      u"and a new, protected backup is made.\n\n"_s.arg(signedInUser());
        const QString warning =
            u"Protection stores your memos, contacts, tasks, log book and title encrypted with "
            u"your password: "
            "nobody at this computer can read them without it, not even the superuser.\n\n"
            "If you forget your password, your data is lost. Nobody can get it back.\n\n"_s
            + backups + u"Protect your data with your password now?"_s;
        PlayCue(u"question"_s);
        // Any answer but Yes, including closing the box, leaves everything unchanged.
        if (dialogs().messageBox(warning, title, MsgStyle::Question) != MsgAnswer::Yes)
            return;
    }
    const std::optional<QString> password =
        askPassword(switchOn ? u"Please enter your password to protect your data with it."_s
                             : u"Please enter your password to store your data unprotected."_s,
                    title);
    if (!password)
        return;
    QString problem;
    if (!currentSession()->isOwnPassword(*password, problem)) {
        ShowError(problem.isEmpty() ? u"That is not your password: nothing is changed."_s
                                    : u"Nothing is changed: %1"_s.arg(problem));
        return;
    }

    // Every file is sealed or opened anew, beside the window. The registry
    // entry's hash is bound to the protection: it says so
    // once the folder is protected, and stops saying so before the folder
    // is plain again, so that no crash leaves an entry that claims a
    // protection the folder lacks.
    // Once on, the user's earlier backups that hold the data unprotected
    // go, and a protected one takes their place.
    const QString folder = userFiles().folder;
    const QString dataFolder = installation().dataPath;
    const QString user = signedInUser();
    const QString typed = *password;
    // The registry is taken as a value and captured by copy along with the other inputs.
    const UserRegistry users = userRegistry();
    // Shared between the worker, which fills it, and the completion, which reads it after the
    // thread has finished; it stays at its default when nothing is dropped.
    auto backups = std::make_shared<PlainBackupsDropped>();
    runBeside(
        switchOn ? u"Protecting your data…"_s : u"Removing the protection…"_s,
        [folder, dataFolder, typed, switchOn, user, users, backups] {
            const auto bind = [&](AccountKind kind) {
                const QByteArray field = storedPasswordField(typed, kind);
                // An empty field counts as a failure and nothing is stored.
                return field.isEmpty() ? Status::failure(u"The password could not be hashed (out of memory)."_s)
                                       : users.storePasswordField(user, field);
            };
            if (switchOn) {
                // Switching on seals the files first and binds the hash only after that succeeds,
                // so a failed seal leaves the entry as it was.
                Status done = protectFolder(folder, typed);
                if (done.ok())
                    done = bind(AccountKind::Protected);
                // Backups are dropped only after both steps succeeded, and not at all without a
                // data folder.
                if (done.ok() && !dataFolder.isEmpty())
                    *backups = dropPlainBackups(dataFolder, user);
                return done;
            }
            // Switching off unbinds first; if that fails, the folder is left sealed and untouched.
            if (Status unbound = bind(AccountKind::Plain); !unbound.ok())
                return unbound;
            Status done = unprotectFolder(folder, typed);
            // A failed unseal puts the entry back to protected; the rebind's own result is
            // ignored, and the unseal's failure is what is reported.
            if (!done.ok())
                (void)bind(AccountKind::Protected);
            return done;
        },
        [this, switchOn, backups](const Status& done) { finishSwitch(switchOn, {done, *backups}); });
}

void AccountPanel::runBeside(const QString& working, std::function<Status()> work,
                              std::function<void(const Status&)> done)
{
    // Beside the window, which shows that it works and takes no other click
    // meanwhile.
    auto outcome = std::make_shared<Status>(Status::success());
    m_worker = QThread::create([outcome, work = std::move(work)] { *outcome = work(); });
    ++g_busyPanels;
    // Every label, the text buttons included, is greyed out; the working text is then enabled
    // again so it reads normally.
    for (QWidget* w : findChildren<QLabel*>())
        w->setEnabled(false);
    m_working->setEnabled(true);
    m_working->setText(working);
    m_progress->show();
    // The handler runs on the panel's thread because the panel is the context object; if the panel
    // is destroyed first, it does not run.
    connect(m_worker, &QThread::finished, this, [this, outcome, done = std::move(done)] {
        // finished is emitted just before the thread ends, so waiting makes sure it has fully
        // stopped before it is deleted.
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
        --g_busyPanels;
        m_progress->hide();
        m_working->clear();
        for (QWidget* w : findChildren<QLabel*>())
            w->setEnabled(true);
        // The state is refreshed before the completion, so any message box appears over an
        // up-to-date panel.
        showState();
        done(*outcome);
    });
    m_worker->start();
}

void AccountPanel::finishSwitch(bool switchedOn, const SwitchOutcome& outcome)
{
    const Status& done = outcome.status;
    if (!done.ok()) {
        ShowError((switchedOn ? u"Your data is not protected: %1"_s
                              : u"Your data is still protected: %1"_s)
                      .arg(done.message()));
        return;
    }
    if (!switchedOn) {
        inform(u"Your data is stored unprotected again."_s, u"Unprotect My Data"_s);
        return;
    }
    const PlainBackupsDropped& backups = outcome.backups;
    const QString where = u"BACKUPS/%1"_s.arg(signedInUser());
    QString text = u"Your data is protected with your password."_s;
    // For example, 3 deleted backups give " 3 earlier backups that were not protected are
    // deleted."
    if (backups.deleted == 1)
        text += u" 1 earlier backup that was not protected is deleted."_s;
    else if (backups.deleted > 1)
        text += u" %1 earlier backups that were not protected are deleted."_s.arg(backups.deleted);
    // The success sentence stays at the head of the error text, since the folder itself was
    // switched.
    if (!backups.left.isEmpty() || !backups.made.ok()) {
        // Said as an error: unprotected data is left behind, or no backup
        // of the protected data is there.
        if (!backups.left.isEmpty())
            text += u" Backups that are not protected could not be deleted: delete them yourself "
                    u"from %1 (%2)."_s.arg(where, backups.left.join(u", "_s));
        if (!backups.made.ok())
            text += u" No protected backup could be made: %1"_s.arg(backups.made.message());
        ShowError(text);
        return;
    }
    // The sentence about the new backup is added only when something was deleted and the backup
    // was made.
    if (backups.deleted > 0)
        text += u" A new, protected backup is in %1."_s.arg(where);
    inform(text, u"Protect My Data"_s);
}

void AccountPanel::B_Idle_Click()
{
    if (isBusy())
        return;
    PlayCue(u"processing"_s);
    QStringList buttons;
    // One button per entry of kIdleMinuteChoices, in its order, so the answer index maps straight
    // back to it.
    for (const int minutes : kIdleMinuteChoices)
        buttons.append(minutes == 0 ? u"Off"_s : u"%1 minutes"_s.arg(minutes));
    // Counted before Cancel is appended, so Cancel's index equals choices and is rejected below,
    // along with a closed box's negative answer.
    const qsizetype choices = buttons.size();
    buttons.append(u"Cancel"_s);
    const int answer =
        dialogs().choose(u"Sign me out when I have not used Zarn for (now %1):"_s.arg(
                             idleText(appState().IdleMinutes)),
                         u"Idle Sign-out"_s, buttons);
    if (answer < 0 || answer >= choices)
        return;
    appState().IdleMinutes = kIdleMinuteChoices[answer];
    // Kept at once, not only at log-off.
    SaveSettings();
    showState();
}

} // namespace zarn
