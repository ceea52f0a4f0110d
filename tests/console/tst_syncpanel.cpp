// The sync panel and the console's sync runner on the real console, against
// a real CardDAV/CalDAV server (radicale on the loopback address): the
// button and its key, Find, Save (the password where the panel says it
// goes, never in the account file), Sync now, the certificate question,
// the question before Find sends the login to another server, the password
// asked once a session, and log-off during a sync.

#include "FormFixture.h"
#include "RadicaleServer.h"
#include "RecordLines.h"
#include "ScriptedServer.h"

#include "address/AddressBook.h"
#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/SignedIn.h"
#include "console/Console.h"
#include "console/Panels.h"
#include "console/SyncPanel.h"
#include "console/SyncRunner.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"
#include "interop/FieldEncipher.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "sync/Credentials.h"
#include "sync/DavClient.h"
#include "sync/SyncAccount.h"
#include "users/UserRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using testing::DialogCall;

namespace {

// Alice's sign-in password for the console account made in init. The protected case also uses it
// to protect her folder. It is kept different from the server password so that a file holding one
// cannot be taken for the other.
const QString kUserPassword = u"alice at home"_s;
// The login on the radicale. setUpAccount and the direct DavClient uploads use it, and the
// redirect case checks it in the Authorization header.
const QString kServerUser = u"alice"_s;
const QString kServerPassword = u"dav-pass-91"_s;

// Returns the items in combo order, so each comparison checks both which collections were listed
// and where they sit after "(do not sync)".
QStringList comboTexts(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

} // namespace

// Each test slot runs between init and cleanup in a fresh fixture with alice signed in and the
// console shown. m_frame is that console. Only the cases that call startServer get a radicale, and
// its address book and task list URLs are kept for comparing with the panel's choices and the
// saved account.
class TestSyncPanel final : public QObject, testing::EnvFixture
{
    Q_OBJECT

    ZarnMain* m_frame = nullptr;
    // Null until startServer runs. A second startServer replaces the old server, and cleanup
    // resets it only after the frame is deleted.
    std::unique_ptr<RadicaleServer> m_server;
    // Alice's "Friends" book and "Chores" list as created on the server. Find is expected to pick
    // exactly these as the current data of the two combos.
    QUrl m_book;
    QUrl m_tasks;

    // Scripted dialogs: answers and typed inputs are queued before the action that asks, and each
    // call is recorded, so a case can count its questions.
    testing::ScriptedDialogs& dialogs() const { return *m_env->doubles.dialogs; }
    // Alice's user folder in the fixture. The sync account file and syncpass.dat are looked for
    // here.
    QString folder() const { return m_env->path(u"USERS/alice"_s); }
    // The runner is a single instance, and init checks that the console made one. cleanup still
    // guards against null before ending its session.
    SyncRunner* runner() const { return SyncRunner::instance(); }

    // Null while the panel is closed. The Escape case relies on this to see that the panel went
    // away.
    SyncPanel* openPanel() const { return m_frame->findChild<SyncPanel*>(u"ALERT_Sync"_s); }
    // Opens the panel on demand by clicking the console's sync button, so every control lookup
    // works whether or not a case opened it first. A click that opens nothing stops the whole run.
    SyncPanel* panel()
    {
        if (SyncPanel* open = openPanel())
            return open;
        QTest::mouseClick(m_frame->findChild<QWidget*>(u"B_Sync"_s), Qt::LeftButton);
        SyncPanel* opened = openPanel();
        if (!opened)
            qFatal("the sync panel did not open");
        return opened;
    }
    // qFatal is used rather than QVERIFY because QVERIFY's bare return cannot leave a function
    // that returns a pointer.
    template <class T = QWidget> T* control(const char* name)
    {
        T* w = panel()->findChild<T*>(QString::fromLatin1(name));
        if (!w)
            qFatal("no control %s", name);
        return w;
    }
    void press(const char* button) { QTest::mouseClick(control(button), Qt::LeftButton); }
    QString panelStatus() { return control<QLabel>("L_Status")->text(); }
    // An empty string both when no error panel exists and when it is hidden, so a successful Find
    // can be compared with QString().
    QString shownError() const
    {
        return errorPanel() && errorPanel()->isVisible() ? errorPanel()->message() : QString();
    }

    // A radicale for alice with an address book, a task list and an event
    // calendar (which holds no tasks), and bob's address book.
    void startServer(bool tls = false)
    {
        // Alice has three collections. Bob's book, on the same server, must never show in alice's
        // lists.
        m_server = std::make_unique<RadicaleServer>();
        m_server->addUser(kServerUser, kServerPassword);
        m_server->addUser(u"bob"_s, u"bobs"_s);
        QString error;
        // A failure here is recorded and returns from this helper only; the case itself then goes
        // on and fails further along.
        QVERIFY2(m_server->start(&error, tls), qPrintable(error));
        m_book = m_server->makeAddressBook(kServerUser, u"contacts"_s, u"Friends"_s);
        m_tasks = m_server->makeTaskList(kServerUser, u"tasks"_s, u"Chores"_s);
        QVERIFY(!m_book.isEmpty() && !m_tasks.isEmpty());
        // The event calendar has no task component, so Find is expected to leave it out of
        // TaskLists and list only "Chores".
        QVERIFY(!m_server->makeEventCalendar(kServerUser, u"events"_s).isEmpty());
        QVERIFY(!m_server->makeAddressBook(u"bob"_s, u"secret"_s, u"Bob's"_s).isEmpty());
    }
    // Sets the field texts directly rather than typing keys. The server goes through
    // QUrl::toString, so its text is the normalised form.
    void typeAccount(const QUrl& server, const QString& user, const QString& password)
    {
        control<QLineEdit>("Server")->setText(server.toString());
        control<QLineEdit>("UserName")->setText(user);
        control<QLineEdit>("Password")->setText(password);
    }
    // Find and Save finish in the background; this polls isBusy for up to 30 s.
    void waitForPanel() { QTRY_VERIFY_WITH_TIMEOUT(!panel()->isBusy(), 30000); }
    void find()
    {
        press("B_Find");
        waitForPanel();
    }
    // Find, the address book chosen, Save; the password typed for Save
    // (none: the password field cleared first).
    void setUpAccount(const QString& password)
    {
        // Find always runs with the right password. The field is then replaced before Save, so an
        // empty password saves an account with no password kept.
        typeAccount(m_server->baseUrl(), kServerUser, kServerPassword);
        find();
        // "Friends" is alice's only address book, so Find selects it as the first entry after "(do
        // not sync)".
        QCOMPARE(control<QComboBox>("AddressBooks")->currentText(), u"Friends"_s);
        control<QLineEdit>("Password")->setText(password);
        press("B_Save");
        waitForPanel();
        QVERIFY2(panelStatus().startsWith(u"Saved."_s), qPrintable(panelStatus()));
    }
    // 60 s allows for the 300 and 400 contact cases.
    void waitForSync() { QTRY_VERIFY_WITH_TIMEOUT(!runner()->isRunning(), 60000); }
    // The vCards on the server that hold `text`.
    int serverCardsHolding(const QByteArray& text) const
    {
        // Counts files, not occurrences: a card holding the text twice counts once. The walk
        // covers every user's storage, so callers pass text that only alice's cards hold.
        int count = 0;
        QDirIterator it(m_server->storageFolder(), {u"*.vcf"_s}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
                ++count;
        }
        return count;
    }
    // Writes the placeholder line and then count contacts numbered from 0. For count 3 these are
    // Ada0, Ada1 and Ada2, each with the surname Lovelace, which is what serverCardsHolding looks
    // for.
    void writeContacts(int count)
    {
        QByteArray bytes = testing::kContactPlaceholder;
        for (int i = 0; i < count; ++i)
            bytes += testing::contactLine({u"Ada%1"_s.arg(i), u"Lovelace"_s,
                                           u"12 St James's Square"_s, u"London"_s, QString(),
                                           QString(), u"020"_s, u"5550%1"_s.arg(i),
                                           u"ada%1@example.org"_s.arg(i), QString()});
        m_env->write(u"USERS/alice/address.dat"_s, bytes);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // No desktop keyring here: the password's place is the folder or
        // nowhere, as the cases expect.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // The order matters: the account is added to the registry before the user is added and signed
    // in, and the settings are read before prepareConsole builds the console that showConsole then
    // shows.
    void init()
    {
        setUp();
        installConsole();
        // Both hooks are empty lambdas, so the log-off cases return to the test with the frame
        // still there to inspect.
        sessionHooks().endProgram = [] {};
        sessionHooks().showSignIn = [] {};
        // newRecord takes this encipher for the new record, whose password field is stored from
        // kUserPassword.
        const Encipher encipher = bulkEncipher();
        QVERIFY(
            userRegistry()
                .addAccount(u"alice"_s, UserRegistry::newRecord(
                                            u"alice"_s, storedPasswordField(kUserPassword),
                                            u"Alice"_s, u"12-01-2003"_s, u"21:30:00"_s, encipher))
                .ok());
        m_env->addUser(u"alice"_s);
        m_env->signIn(u"alice"_s);
        readUserSettings();
        sessionHooks().prepareConsole();
        sessionHooks().showConsole();
        m_frame = consoleFrame();
        QVERIFY(m_frame);
        QVERIFY(runner());
    }
    // The session is ended first, so no sync is running while the folder is locked, the frame
    // deleted and the server torn down. tearDown comes last because the steps before it still use
    // the fixture.
    void cleanup()
    {
        if (runner())
            runner()->endSession();
        lockFolder(folder());
        delete m_frame;
        m_server.reset();
        tearDown();
    }

    // Covers opening with the button, Escape, and Alt+Y, and that the console stays disabled and
    // its keys wait while the panel is open.
    void theButtonAndItsKeyOpenThePanel()
    {
        SyncPanel* p = panel();
        QVERIFY(p->isVisible());
        // statusText is the console's own caption. It reads "Awaiting Input" while the panel is
        // open and returns to "LCARS Ready" once it closes.
        QCOMPARE(statusText(), u"Awaiting Input"_s);
        QVERIFY(!m_frame->console()->isEnabled());
        // Before any Find, "(do not sync)" is the only choice.
        QCOMPARE(comboTexts(control<QComboBox>("AddressBooks")), QStringList{u"(do not sync)"_s});
        // Index 2 is "15 minutes". The save case relies on this to expect everyMinutes 15.
        QCOMPARE(comboTexts(control<QComboBox>("Every")),
                 (QStringList{u"off"_s, u"5 minutes"_s, u"15 minutes"_s, u"60 minutes"_s}));
        QCOMPARE(control<QLineEdit>("Password")->echoMode(), QLineEdit::Password);
        // No keyring, no protection: asked at each sync.
        QTRY_COMPARE(control<QLabel>("L_Place")->text(),
                     u"Password: not kept: asked at each sync."_s);
        QTest::keyClick(control("Server"), Qt::Key_Escape);
        QTRY_VERIFY(!openPanel());
        QVERIFY(m_frame->console()->isEnabled());
        QCOMPARE(statusText(), u"LCARS Ready"_s);

        // Alt+Y reaches the frame only when its window is active.
        m_frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_frame));
        QTest::keySequence(m_frame, QKeySequence(u"Alt+Y"_s));
        QVERIFY(openPanel());
        QVERIFY(!m_frame->console()->isEnabled());
        // The console's keys wait while the panel is open.
        QTest::keySequence(m_frame, QKeySequence(u"Alt+A"_s));
        QCOMPARE(statusText(), u"Awaiting Input"_s);
        auto* button = m_frame->findChild<QWidget*>(u"B_Sync"_s);
        // The shortcut is also given in the button's accessible description.
        QVERIFY(button->accessibleDescription().contains(u"Shortcut: Alt+Y"_s));
    }

    void findListsTheUsersBooksAndTaskLists()
    {
        startServer();
        typeAccount(m_server->baseUrl(), kServerUser, kServerPassword);
        find();
        QCOMPARE(comboTexts(control<QComboBox>("AddressBooks")),
                 (QStringList{u"(do not sync)"_s, u"Friends"_s}));
        QCOMPARE(comboTexts(control<QComboBox>("TaskLists")),
                 (QStringList{u"(do not sync)"_s, u"Chores"_s}));
        // Each combo item holds its collection URL as data, so the current data must equal the URL
        // the server made.
        QCOMPARE(control<QComboBox>("AddressBooks")->currentData().toUrl(), m_book);
        QCOMPARE(control<QComboBox>("TaskLists")->currentData().toUrl(), m_tasks);
        QVERIFY2(panelStatus().startsWith(u"Found 1 address book(s) and 1 task list(s)"_s),
                 qPrintable(panelStatus()));
        QCOMPARE(shownError(), QString());
    }

    // "ours" and "closed" are resolved in the case itself, because the server's port is known only
    // after startServer.
    void findSaysWhatWentWrong_data()
    {
        QTest::addColumn<QString>("server"); // "ours", "closed" or an address
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("says");
        QTest::newRow("wrong password")
            << u"ours"_s << u"not it"_s << u"Wrong user name or password"_s;
        QTest::newRow("unreachable")
            << u"closed"_s << kServerPassword << u"Cannot reach 127.0.0.1"_s;
        QTest::newRow("plain http elsewhere")
            << u"http://192.0.2.7/dav/"_s << kServerPassword
            << u"Plain HTTP is only for servers on this computer"_s;
        QTest::newRow("not an address")
            << u"https://"_s << kServerPassword << u"is not a server address"_s;
        QTest::newRow("empty") << QString() << kServerPassword
                               << u"Type the address of your server first"_s;
    }
    void findSaysWhatWentWrong()
    {
        QFETCH(QString, server);
        QFETCH(QString, password);
        QFETCH(QString, says);
        startServer();
        QUrl url(server);
        if (server == u"ours"_s)
            url = m_server->baseUrl();
        // closedPort gives a port on the loopback address where this server does not listen. The
        // expected message therefore names 127.0.0.1.
        if (server == u"closed"_s) {
            url = m_server->baseUrl();
            url.setPort(RadicaleServer::closedPort());
        }
        typeAccount(url, kServerUser, password);
        // These two are set as given rather than through QUrl, so the field holds exactly the
        // empty or bare-scheme text being tested.
        if (server.isEmpty() || server == u"https://"_s)
            control<QLineEdit>("Server")->setText(server);
        find();
        QVERIFY2(panelStatus().contains(says), qPrintable(panelStatus()));
        QVERIFY2(shownError().contains(says), qPrintable(shownError()));
        QCOMPARE(comboTexts(control<QComboBox>("AddressBooks")), QStringList{u"(do not sync)"_s});
        // A failed Find writes no account file.
        QVERIFY(!QFile::exists(syncAccountPath(folder())));
    }

    void saveKeepsThePasswordWhereThePanelSays_data()
    {
        // Protection decides where Save keeps the server password: sealed in the folder, or not
        // kept at all.
        QTest::addColumn<bool>("protectedData");
        QTest::addColumn<QString>("place");
        QTest::newRow("unprotected: nowhere") << false << u"not kept: asked at each sync"_s;
        QTest::newRow("protected: sealed") << true << u"sealed with your protected data"_s;
    }
    void saveKeepsThePasswordWhereThePanelSays()
    {
        QFETCH(bool, protectedData);
        QFETCH(QString, place);
        // The folder is protected before the panel opens, so the place label reads the protected
        // state.
        if (protectedData)
            QVERIFY(protectFolder(folder(), kUserPassword).ok());
        startServer();
        QTRY_COMPARE(control<QLabel>("L_Place")->text(), u"Password: %1."_s.arg(place));
        // Both choices differ from what the saved account is then expected to hold: onSignIn
        // false, and 15 minutes from index 2.
        control<QCheckBox>("OnSignIn")->setChecked(false);
        control<QComboBox>("Every")->setCurrentIndex(2);
        setUpAccount(kServerPassword);
        QVERIFY2(panelStatus().contains(place), qPrintable(panelStatus()));

        const SyncAccount saved = loadSyncAccount(folder());
        QCOMPARE(saved.server, m_server->baseUrl());
        QCOMPARE(saved.userName, kServerUser);
        QCOMPARE(saved.addressBook, m_book);
        QCOMPARE(saved.taskList, m_tasks);
        QCOMPARE(saved.onSignIn, false);
        QCOMPARE(saved.everyMinutes, 15);
        QCOMPARE(runner()->scheduleMinutes(), 15);
        // No file of the folder holds the password as it was typed.
        QDirIterator it(folder(), QDir::Files);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            QVERIFY2(!bytes.contains(kServerPassword.toUtf8()), qPrintable(f.fileName()));
            QVERIFY2(!bytes.contains(kServerPassword.toUtf8().toBase64()),
                     qPrintable(f.fileName()));
        }
        // A kept password can be read back only in the protected case. Unprotected, nothing is
        // stored and there is no syncpass.dat.
        QCOMPARE(storedServerPassword(folder(), saved),
                 protectedData ? std::optional<QString>(kServerPassword) : std::nullopt);
        QCOMPARE(QFile::exists(folder() + u"/syncpass.dat"_s), protectedData);
        // Kept nowhere, it is held for this session only.
        QCOMPARE(runner()->hasSessionPassword(), !protectedData);
        // Save empties the password field whichever place was used.
        QVERIFY(control<QLineEdit>("Password")->text().isEmpty());
    }

    void syncNowSendsAContact()
    {
        writeContacts(1);
        startServer();
        setUpAccount(kServerPassword);
        press("B_SyncNow");
        // The sync runs asynchronously, so the runner is already running when the click returns.
        QVERIFY(runner()->isRunning());
        waitForSync();
        // One local contact and an empty server book give 0 in and 1 out.
        QVERIFY2(panelStatus().startsWith(u"Synced: 0 in, 1 out"_s), qPrintable(panelStatus()));
        QCOMPARE(runner()->statusText(), panelStatus());
        // The console's small line shows it too, whole in its tool tip.
        auto* line = m_frame->findChild<QLabel*>(u"SyncStatus"_s);
        // The small line may be cut short; its tool tip holds the whole text.
        QCOMPARE(line->toolTip(), panelStatus());
        QVERIFY2(line->text().startsWith(u"Synced: 0 in, 1 out"_s), qPrintable(line->text()));
        // The console's own status caption keeps its caption.
        QCOMPARE(statusText(), u"Awaiting Input"_s);
        QCOMPARE(serverCardsHolding("Lovelace"), 1);
        // No question was asked: the password came from the panel.
        QCOMPARE(dialogs().callsOf(DialogCall::Input).size(), 0);
    }

    void whatArrivesFromTheServerReachesTheConsole()
    {
        startServer();
        setUpAccount(kServerPassword);
        // Another device's card.
        DavClient::Options options;
        options.user = kServerUser;
        options.password = kServerPassword;
        DavClient client(options);
        const DavResponse put =
            client.put(m_book.resolved(QUrl(u"grace.vcf"_s)),
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:grace-1\r\nFN:Grace Hopper\r\n"
                       "N:Hopper;Grace;;;\r\nTEL;TYPE=CELL:555-0101\r\nEND:VCARD\r\n",
                       "text/vcard; charset=utf-8", {}, true);
        QVERIFY2(put.ok(), qPrintable(put.message));
        const DavResponse task =
            client.put(m_tasks.resolved(QUrl(u"plants.ics"_s)),
                       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//Device//EN\r\n"
                       "BEGIN:VTODO\r\nUID:plants-1\r\nDTSTAMP:20261201T080000Z\r\n"
                       "SUMMARY:Water the plants\r\nPRIORITY:1\r\nEND:VTODO\r\n"
                       "END:VCALENDAR\r\n",
                       "text/calendar; charset=utf-8", {}, true);
        QVERIFY2(task.ok(), qPrintable(task.message));
        // The watch of due tasks hears of the new task.
        int tasksChanged = 0;
        // Only changes to the Tasks book are counted, so exactly one signal is expected for the
        // one task.
        connect(currentSession(), &Session::recordsChanged, this,
                [&tasksChanged](RecordBook book) { tasksChanged += book == RecordBook::Tasks; });
        press("B_Close");
        QVERIFY(runner()->syncNow(SyncRunner::Trigger::User));
        waitForSync();
        // One card and one task arrive, so "2 in".
        QVERIFY2(runner()->statusText().startsWith(u"Synced: 2 in"_s),
                 qPrintable(runner()->statusText()));
        QCOMPARE(tasksChanged, 1);
        // The console's lists show both without a sign-in.
        auto* names = m_frame->findChild<RecordList*>(u"NameList"_s);
        QCOMPARE(names->findRows(u"Grace Hopper"_s).size(), 1);
        QVERIFY2(m_frame->console()->remindersText().contains(u"Water the plants"_s),
                 qPrintable(m_frame->console()->remindersText()));
    }

    void theServerPasswordIsAskedOnceASession()
    {
        startServer();
        // Saved with no password, so nothing is kept and there is no session password. Ending the
        // session leaves the runner as after a log-off.
        setUpAccount(QString());
        press("B_Close");
        runner()->endSession();
        // Signed in anew: the account syncs at sign-in, and with no
        // password kept the runner asks for it.
        dialogs().inputs.enqueue(kServerPassword);
        runner()->startSession();
        QVERIFY(runner()->isRunning());
        waitForSync();
        QCOMPARE(dialogs().callsOf(DialogCall::Input).size(), 1);
        QCOMPARE(dialogs().callsOf(DialogCall::Input).first().echo, InputEcho::Password);
        QVERIFY2(runner()->lastOutcome() && runner()->lastOutcome()->ok(),
                 qPrintable(runner()->statusText()));
        // The next timed sync uses the password of the session.
        QVERIFY(runner()->syncNow(SyncRunner::Trigger::Schedule));
        waitForSync();
        QCOMPARE(dialogs().callsOf(DialogCall::Input).size(), 1);
        QVERIFY(runner()->lastOutcome()->ok());
        // Log-off forgets it.
        logOff(m_frame, nullptr, LogOffBy::User);
        QVERIFY(!runner()->hasSessionPassword());
        QVERIFY(!runner()->inSession());
    }

    // A rejected password is not held for the session. The second sync therefore asks again,
    // making two questions in all.
    void aWrongTypedPasswordIsAskedAgain()
    {
        startServer();
        setUpAccount(QString());
        press("B_Close");
        dialogs().inputs.enqueue(u"wrong"_s);
        QVERIFY(runner()->syncNow(SyncRunner::Trigger::User));
        waitForSync();
        QVERIFY2(runner()->statusText().contains(u"Wrong user name or password"_s),
                 qPrintable(runner()->statusText()));
        QVERIFY(!runner()->hasSessionPassword());
        dialogs().inputs.enqueue(kServerPassword);
        QVERIFY(runner()->syncNow(SyncRunner::Trigger::User));
        waitForSync();
        QCOMPARE(dialogs().callsOf(DialogCall::Input).size(), 2);
        QVERIFY(runner()->lastOutcome()->ok());
    }

    void cancelSyncStopsTheRunningOne()
    {
        // 300 cards keep the sync in its sending step long enough to cancel it there.
        writeContacts(300);
        startServer();
        setUpAccount(kServerPassword);
        press("B_SyncNow");
        QVERIFY(runner()->isRunning());
        // Never two at once.
        QVERIFY(!runner()->syncNow(SyncRunner::Trigger::User));
        QTRY_VERIFY_WITH_TIMEOUT(runner()->statusText().startsWith(u"Sending"_s), 30000);
        press("B_CancelSync");
        waitForSync();
        QCOMPARE(runner()->lastOutcome()->error, DavError::Cancelled);
        QCOMPARE(panelStatus(), runner()->lastOutcome()->summary());
        QVERIFY(serverCardsHolding("Lovelace") < 300);
        // The next one finishes the work.
        press("B_SyncNow");
        waitForSync();
        QVERIFY2(runner()->lastOutcome()->ok(), qPrintable(panelStatus()));
        QCOMPARE(serverCardsHolding("Lovelace"), 300);
    }

    void logOffDuringASyncCancelsIt()
    {
        writeContacts(400);
        startServer();
        setUpAccount(kServerPassword);
        press("B_SyncNow");
        QVERIFY(runner()->isRunning());
        // Well into the work: sending the cards.
        QTRY_VERIFY_WITH_TIMEOUT(runner()->statusText().startsWith(u"Sending"_s), 30000);
        QVERIFY(runner()->isRunning());
        logOff(m_frame, nullptr, LogOffBy::User);
        // Log-off returned only once the sync had stopped.
        QVERIFY(!runner()->isRunning());
        QVERIFY(!runner()->inSession());
        QVERIFY(m_frame->findChild<QLabel*>(u"SyncStatus"_s)->text().isEmpty());
        // The folder is whole: every contact is still there.
        QCOMPARE(AddressBook(installation().userFiles(u"alice"_s).address).items(SortKey::FirstName).items.size(), 400);
        // Cut off on its way: not every card reached the server.
        QVERIFY(serverCardsHolding("Lovelace") < 400);

        // The next session's sync (at sign-in, asking for the password
        // the log-off forgot) finishes the work: nothing lost or doubled.
        m_env->signIn(u"alice"_s);
        dialogs().inputs.enqueue(kServerPassword);
        runner()->startSession();
        QVERIFY(runner()->isRunning());
        waitForSync();
        QCOMPARE(dialogs().callsOf(DialogCall::Input).size(), 1);
        QVERIFY2(runner()->lastOutcome() && runner()->lastOutcome()->ok(),
                 qPrintable(runner()->statusText()));
        QCOMPARE(serverCardsHolding("Lovelace"), 400);
        QCOMPARE(AddressBook(userFiles().address).items(SortKey::FirstName).items.size(), 400);
    }

    void anUntrustedCertificateIsAskedAboutOnce()
    {
        writeContacts(1);
        startServer(true);
        const QByteArray fingerprint = m_server->certificateFingerprint();
        // 64 hex characters, which SyncPanel::groupedFingerprint shows as 32 colon-separated
        // pairs.
        QCOMPARE(fingerprint.size(), 64);
        typeAccount(m_server->baseUrl(), kServerUser, kServerPassword);
        // No: nothing is trusted and Find says why.
        dialogs().answers.enqueue(MsgAnswer::No);
        find();
        QCOMPARE(dialogs().callsOf(DialogCall::Message).size(), 1);
        const DialogCall question = dialogs().callsOf(DialogCall::Message).first();
        QCOMPARE(question.style, MsgStyle::Question);
        QVERIFY2(question.text.contains(SyncPanel::groupedFingerprint(fingerprint)),
                 qPrintable(question.text));
        QVERIFY2(panelStatus().contains(u"certificate"_s), qPrintable(panelStatus()));
        QCOMPARE(comboTexts(control<QComboBox>("AddressBooks")), QStringList{u"(do not sync)"_s});
        // Yes: the retry lists the collections; Save keeps the choice.
        dialogs().answers.enqueue(MsgAnswer::Yes);
        find();
        QCOMPARE(dialogs().callsOf(DialogCall::Message).size(), 2);
        QCOMPARE(control<QComboBox>("AddressBooks")->currentText(), u"Friends"_s);
        press("B_Save");
        waitForPanel();
        // The trusted list keeps the raw hex string, not the grouped form the question shows.
        QCOMPARE(loadSyncAccount(folder()).trustedFingerprints,
                 QStringList{QString::fromLatin1(fingerprint)});
        press("B_SyncNow");
        waitForSync();
        QVERIFY2(panelStatus().startsWith(u"Synced: 0 in, 1 out"_s), qPrintable(panelStatus()));
        // Once trusted, Sync now asks nothing; the message count stays at 2.
        QCOMPARE(dialogs().callsOf(DialogCall::Message).size(), 2);

        // A timed sync to a server whose certificate is not trusted asks
        // nothing: the status line says so.
        SyncAccount untrusted = loadSyncAccount(folder());
        untrusted.trustedFingerprints.clear();
        QVERIFY(saveSyncAccount(folder(), untrusted).ok());
        // A timed sync never asks: it ends with DavError::Certificate and a hint in the status
        // instead.
        QVERIFY(runner()->syncNow(SyncRunner::Trigger::Schedule));
        waitForSync();
        QCOMPARE(runner()->lastOutcome()->error, DavError::Certificate);
        QVERIFY2(runner()->statusText().contains(u"Open Sync to check the server's certificate"_s),
                 qPrintable(runner()->statusText()));
        QCOMPARE(dialogs().callsOf(DialogCall::Message).size(), 2);
        // "Sync now" asks, and its yes trusts it again and syncs.
        dialogs().answers.enqueue(MsgAnswer::Yes);
        press("B_SyncNow");
        // The question comes while the sync is running, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs().callsOf(DialogCall::Message).size(), 3, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(runner()->lastOutcome() && runner()->lastOutcome()->ok() &&
                                     !runner()->isRunning(),
                                 30000);
        QCOMPARE(loadSyncAccount(folder()).trustedFingerprints,
                 QStringList{QString::fromLatin1(fingerprint)});
    }

    void findAsksBeforeSendingTheLoginToAnotherServer()
    {
        // The server typed sends its well-known address on to another one
        // (the same host on another port), which has an address book.
        auto answer = [](int status, const QByteArray& headers, const QByteArray& body = {}) {
            return "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n" + headers +
                   "Content-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body;
        };
        // A 207 multistatus with a single response carrying href and props in one 200 propstat.
        auto multistatus = [&](const QByteArray& href, const QByteArray& props) {
            return answer(
                207, "Content-Type: application/xml\r\n",
                "<d:multistatus xmlns:d='DAV:' "
                "xmlns:card='urn:ietf:params:xml:ns:carddav'><d:response>"
                "<d:href>" +
                    href + "</d:href><d:propstat><d:prop>" + props +
                    "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
                    "</d:multistatus>");
        };
        ScriptedServer other;
        // The other server answers discovery. /dav/ gives the principal and the address-book home,
        // and the home lists one address book named "Book". Every other path gets 404.
        other.respondWith([&](const ScriptedServer::Seen& seen) {
            if (seen.path == "/dav/")
                return multistatus("/dav/",
                                   "<d:current-user-principal><d:href>/dav/</d:href>"
                                   "</d:current-user-principal><card:addressbook-home-set><d:href>"
                                   "/dav/cards/</d:href></card:addressbook-home-set>");
            if (seen.path == "/dav/cards/")
                return multistatus("/dav/cards/book/",
                                   "<d:resourcetype><d:collection/><card:addressbook/>"
                                   "</d:resourcetype><d:displayname>Book</d:displayname>");
            return answer(404, {});
        });
        ScriptedServer typed;
        // The typed server's well-known CardDAV path moves with 301 to the other server's /dav/.
        // Its root is a bare collection.
        typed.respondWith([&](const ScriptedServer::Seen& seen) {
            if (seen.path == "/.well-known/carddav")
                return answer(301, "Location: " + other.url(u"/dav/"_s).toEncoded() + "\r\n");
            if (seen.path == "/")
                return multistatus("/", "<d:resourcetype><d:collection/></d:resourcetype>");
            return answer(404, {});
        });
        typeAccount(typed.url(), kServerUser, kServerPassword);
        const QString from = u"127.0.0.1:%1"_s.arg(typed.port());
        const QString to = u"127.0.0.1:%1"_s.arg(other.port());

        // No: nothing goes to the other server, and Find says why.
        dialogs().answers.enqueue(MsgAnswer::No);
        find();
        QCOMPARE(dialogs().callsOf(DialogCall::Message).size(), 1);
        const DialogCall question = dialogs().callsOf(DialogCall::Message).first();
        QCOMPARE(question.style, MsgStyle::Question);
        QCOMPARE(question.title, u"Another server"_s);
        QVERIFY2(
            question.text.startsWith(
                u"%1 sends Zarn on to another server, %2, to find your address books and task lists."_s
                    .arg(from, to)),
            qPrintable(question.text));
        // After No, not even a connection reached the other server.
        QCOMPARE(other.connections(), 0);
        QCOMPARE(panelStatus(),
                 u"%1 sends the request on to another server, %2; Zarn does not send your login or "
                 u"data there."_s.arg(from, to));
        QCOMPARE(comboTexts(control<QComboBox>("AddressBooks")), QStringList{u"(do not sync)"_s});

        // Yes: Find goes on there and lists what it finds.
        dialogs().answers.enqueue(MsgAnswer::Yes);
        find();
        QCOMPARE(dialogs().callsOf(DialogCall::Message).size(), 2);
        QCOMPARE(control<QComboBox>("AddressBooks")->currentText(), u"Book"_s);
        QCOMPARE(control<QComboBox>("AddressBooks")->currentData().toUrl(),
                 other.url(u"/dav/cards/book/"_s));
        QVERIFY(!other.seen().isEmpty());
        // Every request to the other server, once agreed, carries the typed login as HTTP Basic
        // credentials.
        const QByteArray basic =
            "Basic " + (kServerUser.toUtf8() + ':' + kServerPassword.toUtf8()).toBase64();
        for (const ScriptedServer::Seen& seen : other.seen())
            QCOMPARE(seen.header("Authorization"), basic);
        // Agreed to for as long as the panel is open: not asked again.
        find();
        QCOMPARE(dialogs().callsOf(DialogCall::Message).size(), 2);
        QCOMPARE(control<QComboBox>("AddressBooks")->currentText(), u"Book"_s);
    }

    void fingerprintsAreShownInPairs()
    {
        // Pairs of hex digits are lowercased and joined with colons, so "AB01ff" gives "ab:01:ff".
        // An empty input gives an empty string.
        QCOMPARE(SyncPanel::groupedFingerprint("AB01ff"), u"ab:01:ff"_s);
        QCOMPARE(SyncPanel::groupedFingerprint(QByteArray()), QString());
    }
};

// QTEST_MAIN makes the application and runs every private slot. The moc include is needed because
// Q_OBJECT sits in this .cpp.
QTEST_MAIN(TestSyncPanel)
#include "tst_syncpanel.moc"
