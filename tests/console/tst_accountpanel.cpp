// The account panel on the real console: changing the password (with the
// rules of account creation, and with protected data re-wrapped, never
// resealed), protecting the data with the password and back, and the idle
// sign-out kept in the user's settings.

#include "FormFixture.h"
#include "FullDisk.h"
#include "RecordLines.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/SignedIn.h"
#include "console/AccountPanel.h"
#include "console/Console.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"
#include "interop/Backup.h"
#include "interop/FieldEncipher.h"
#include "memo/MemoBook.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "store/Settings.h"
#include "users/UserRegistry.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using testing::DialogCall;

namespace {

// The password alice's account is made with in init. Every test starts from it, and the rows
// compare against it to tell whether a change took effect or the old state was kept.
const QString kOld = u"old secret"_s;

} // namespace

// Drives the account panel through its own buttons on a console that init builds afresh for each
// test. The panel's prompts are fed from the scripted dialog queues, so every answer has to be
// queued before the button press that asks for it.
class TestAccountPanel final : public QObject, testing::EnvFixture
{
    Q_OBJECT

    ZarnMain* m_frame = nullptr;

    // The scripted dialog double of the test environment. Its inputs, answers and choices queues
    // are taken in order as the panel asks, and callsOf and messageTexts read back what it was
    // shown.
    testing::ScriptedDialogs& dialogs() const { return *m_env->doubles.dialogs; }
    // Alice's data folder, the one that protection and the lock and unlock calls act on.
    QString folder() const { return m_env->path(u"USERS/alice"_s); }

    // Returns the open panel if there is one; otherwise it clicks B_Account to open it. If the
    // click opens nothing it stops the run with qFatal, because every caller dereferences the
    // result.
    AccountPanel* panel()
    {
        if (auto* open = m_frame->findChild<AccountPanel*>(u"ALERT_Account"_s))
            return open;
        // The lookup just after the click relies on the panel existing once the click returns.
        QTest::mouseClick(m_frame->findChild<QWidget*>(u"B_Account"_s), Qt::LeftButton);
        auto* opened = m_frame->findChild<AccountPanel*>(u"ALERT_Account"_s);
        if (!opened)
            qFatal("the account panel did not open");
        return opened;
    }
    // Clicks a child of the panel by its object name, opening the panel first if it is closed.
    void press(const char* button)
    {
        QTest::mouseClick(panel()->findChild<QWidget*>(QString::fromLatin1(button)), Qt::LeftButton);
    }
    // Queues typed inputs and message-box answers; std::nullopt stands for a cancelled prompt. A
    // password change takes its inputs in the order current, new, repeat, for example {kOld, "new
    // secret", "new secret"}.
    void answer(const QList<std::optional<QString>>& inputs, const QList<int>& answers = {})
    {
        for (const auto& i : inputs)
            dialogs().inputs.enqueue(i);
        for (int a : answers)
            dialogs().answers.enqueue(a);
    }
    // Reads the registry afresh on each call, so the result is what a later sign-in would see. It
    // yields an empty field when alice has no record.
    QByteArray passwordField() const
    {
        const ReadResult users = userRegistry().read();
        const qsizetype at = findUser(users.records, u"alice"_s);
        return at < 0 ? QByteArray() : users.records.at(at).at(UserField::Password).text;
    }
    // True when the candidate matches the stored field under the same check that sign-in uses.
    bool signsInWith(const QString& password) const { return checkPasswordField(passwordField(), password).matches; }
    // Returns the error panel's message only while that panel exists and is visible. Otherwise it
    // returns an empty string, which is what the rows that expect no error compare against.
    QString shownError() const { return errorPanel() && errorPanel()->isVisible() ? errorPanel()->message() : QString(); }
    // The panel's status line, for example "Your data is not protected. Idle sign-out: off."
    QString state() { return panel()->findChild<QLabel*>(u"L_State"_s)->text(); }
    // Switches protection through the panel and waits for the work.
    void switchProtection(const QString& password, bool warned)
    {
        // Turning protection on asks a Yes/No warning before the password, but turning it off asks
        // only the password. `warned` therefore decides whether a Yes is queued.
        answer({password}, warned ? QList<int>{MsgAnswer::Yes} : QList<int>{});
        press("B_Protect");
        // The work runs beside the window, so the test polls until it ends. Without this wait,
        // later checks could read files while they are being changed.
        QTRY_VERIFY(!panel()->isBusy());
    }
    // Reads the memo subjects through MemoBook, the same reading the program does. The result is
    // {"Plans"} when the data reads back whole.
    QStringList memoSubjects() const
    {
        QStringList out;
        for (const MemoEntry& m : MemoBook(userFiles().memo).list().memos)
            out.append(m.subject);
        return out;
    }

private Q_SLOTS:
    // Builds each test's world in order: the registry record for alice with kOld, her folder, a
    // memo file, the sign-in, and her settings. Only then is the console prepared and shown, so it
    // starts from her settings.
    void init()
    {
        setUp();
        installConsole();
        // No-op hooks, so that a sign-out or exit during a test neither ends the test process nor
        // swaps in the sign-in window.
        sessionHooks().endProgram = [] {};
        sessionHooks().showSignIn = [] {};
        const Encipher encipher = bulkEncipher();
        QVERIFY(userRegistry()
                    .addAccount(u"alice"_s, UserRegistry::newRecord(u"alice"_s, storedPasswordField(kOld), u"Alice"_s,
                                                                    u"12-01-2003"_s, u"21:30:00"_s, encipher))
                    .ok());
        m_env->addUser(u"alice"_s);
        // One memo, "Plans" with "Lighthouse at dawn". Later tests look for that wording to tell
        // sealed bytes from plain ones.
        m_env->write(u"USERS/alice/memo.dat"_s,
                     testing::kMemoPlaceholder + testing::memoLine(u"Plans"_s, u"Lighthouse at dawn"_s));
        m_env->signIn(u"alice"_s);
        readUserSettings();
        sessionHooks().prepareConsole();
        sessionHooks().showConsole();
        m_frame = consoleFrame();
        QVERIFY(m_frame);
    }
    // Locks the folder first, so a folder a test left open is closed before the frame and the
    // environment are torn down.
    void cleanup()
    {
        lockFolder(folder());
        delete m_frame;
        tearDown();
    }

    // While the panel is open the console is disabled and the status reads "Awaiting Input".
    // Escape closes the panel and restores "LCARS Ready".
    void thePanelOpensAndEscapeCloses()
    {
        AccountPanel* p = panel();
        QVERIFY(p->isVisible());
        QCOMPARE(statusText(), u"Awaiting Input"_s);
        QVERIFY(!m_frame->console()->isEnabled());
        QCOMPARE(state(), u"Your data is not protected. Idle sign-out: off."_s);
        // The panel's buttons are labels found by object name; the name doubles as the failure
        // message.
        for (const char* name : {"B_Password", "B_Protect", "B_Idle", "B_Close"})
            QVERIFY2(p->findChild<QLabel*>(QString::fromLatin1(name)), name);
        QTest::keyClick(p, Qt::Key_Escape);
        QTRY_VERIFY(!m_frame->findChild<AccountPanel*>(u"ALERT_Account"_s));
        QVERIFY(m_frame->console()->isEnabled());
        QCOMPARE(statusText(), u"LCARS Ready"_s);
    }

    // Changed: the old password no longer signs in, the new one does, and
    // protected data opens with the new one only: it moved to a new key, so
    // an old copy of the key file opens nothing written since.
    void aChangedPasswordReplacesTheOld_data()
    {
        QTest::addColumn<bool>("protectedData");
        QTest::newRow("unprotected") << false;
        QTest::newRow("protected") << true;
    }
    // In the protected row, protection is switched on with kOld first, so the change has to move
    // the data to a new key rather than only replace the hash.
    void aChangedPasswordReplacesTheOld()
    {
        QFETCH(bool, protectedData);
        if (protectedData) {
            switchProtection(kOld, true);
            QVERIFY(isProtected(folder()));
        }
        const QByteArray memoBytes = m_env->read(u"USERS/alice/memo.dat"_s);
        answer({kOld, u"new secret"_s, u"new secret"_s});
        press("B_Password");
        QTRY_VERIFY(!panel()->isBusy());
        QCOMPARE(shownError(), QString());
        QCOMPARE(dialogs().messageTexts().last(), u"Your password is changed. Sign in with the new one from now on."_s);
        QVERIFY(!signsInWith(kOld));
        QVERIFY(signsInWith(u"new secret"_s));
        // The stored field, once deciphered, is a password hash, and it is marked as a protected
        // account exactly when the data is protected.
        QVERIFY(isPasswordHash(DecryptField(passwordField())));
        QCOMPARE(isProtectedAccountHash(DecryptField(passwordField())), protectedData);
        // The memo file keeps its earlier bytes only when it is unprotected. Protected data is
        // written anew under the new key.
        QCOMPARE(m_env->read(u"USERS/alice/memo.dat"_s) == memoBytes, !protectedData);

        // An unprotected folder unlocks with either password, so only the protected row tells the
        // old key from the new one.
        lockFolder(folder());
        QCOMPARE(unlockFolder(folder(), kOld).ok(), !protectedData);
        QVERIFY(unlockFolder(folder(), u"new secret"_s).ok());
        QCOMPARE(memoSubjects(), QStringList{u"Plans"_s});
    }

    // Every way a change can go wrong leaves the password as it was.
    void aRefusedChangeKeepsTheOldPassword_data()
    {
        QTest::addColumn<QList<std::optional<QString>>>("inputs");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong current password")
            << QList<std::optional<QString>>{u"old secreT"_s}
            << u"That is not your current password: the password is not changed."_s;
        QTest::newRow("new ones differ") << QList<std::optional<QString>>{kOld, u"one"_s, u"two"_s}
                                         << u"Passwords do not match, please re-enter."_s;
        QTest::newRow("new one empty") << QList<std::optional<QString>>{kOld, u""_s, u""_s}
                                       << u"You must enter a password."_s;
        QTest::newRow("cancel at the current one") << QList<std::optional<QString>>{std::nullopt} << QString();
        QTest::newRow("cancel at the verification")
            << QList<std::optional<QString>>{kOld, u"one"_s, std::nullopt} << QString();
    }
    // The registry file must be byte-identical afterwards. An empty inputs queue shows the panel
    // stopped asking exactly where the row's inputs end: after one wrong current password, or
    // after the cancel.
    void aRefusedChangeKeepsTheOldPassword()
    {
        QFETCH(QList<std::optional<QString>>, inputs);
        QFETCH(QString, error);
        const QByteArray registry = m_env->read(u"user.dat"_s);
        answer(inputs);
        press("B_Password");
        QTRY_VERIFY(!panel()->isBusy());
        QCOMPARE(shownError(), error);
        QCOMPARE(m_env->read(u"user.dat"_s), registry);
        QVERIFY(signsInWith(kOld));
        QVERIFY(dialogs().inputs.isEmpty());
    }

    // The change runs in three steps; a program killed after any of them
    // leaves a password that both signs in and opens the data.
    void aChangeCutShortLeavesAWorkingPassword_data()
    {
        QTest::addColumn<int>("stepsDone");
        QTest::addColumn<QString>("works");
        QTest::newRow("after the new wrap") << 1 << kOld;
        QTest::newRow("after the new hash") << 2 << u"new"_s;
        QTest::newRow("after dropping the old wrap") << 3 << u"new"_s;
    }
    // The three steps are done by hand with the store calls. Step 1 adds a wrap for "new" beside
    // the old one, step 2 stores the new hash marked as protected, and step 3 drops every other
    // wrap. After step 1 only the hash is unchanged, so kOld is what still works.
    void aChangeCutShortLeavesAWorkingPassword()
    {
        QFETCH(int, stepsDone);
        QFETCH(QString, works);
        switchProtection(kOld, true);
        // After this step both passwords open the folder, so the stored hash alone decides which
        // one signs in.
        QVERIFY(addPasswordWrap(folder(), kOld, u"new"_s).ok());
        if (stepsDone >= 2)
            QVERIFY(userRegistry()
                        .storePasswordField(u"alice"_s, storedPasswordField(u"new"_s, AccountKind::Protected))
                        .ok());
        if (stepsDone >= 3)
            QVERIFY(dropOtherWraps(folder(), u"new"_s).ok());
        // Locks the folder so that the unlock below has to open it with the password, rather than
        // finding it already open.
        lockFolder(folder());
        QVERIFY(signsInWith(works));
        QVERIFY(unlockFolder(folder(), works).ok());
        QCOMPARE(memoSubjects(), QStringList{u"Plans"_s});
    }

    // On: a plain warning first, the password, the work beside the window
    // with its progress shown, then no word of the memo in its file. Off:
    // the file as plain as before.
    void protectionGoesOnAndOff()
    {
        const QByteArray plain = m_env->read(u"USERS/alice/memo.dat"_s);
        answer({kOld}, {MsgAnswer::Yes});
        press("B_Protect");
        const QList<DialogCall> warnings = dialogs().callsOf(DialogCall::Message);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first().style, MsgStyle::Question);
        QVERIFY(warnings.first().text.contains(u"If you forget your password, your data is lost."_s));
        // The work may finish before this check, so the panel is either still busy or the folder
        // is already protected.
        QVERIFY(panel()->isBusy() || isProtected(folder()));
        QVERIFY(AccountPanel::anyBusy() == panel()->isBusy());
        if (panel()->isBusy()) {
            QVERIFY(panel()->findChild<QProgressBar*>()->isVisible());
            // Closing waits for the work.
            QTest::keyClick(panel(), Qt::Key_Escape);
            QVERIFY(m_frame->findChild<AccountPanel*>(u"ALERT_Account"_s));
        }
        QTRY_VERIFY(!panel()->isBusy());
        QVERIFY(!panel()->findChild<QProgressBar*>()->isVisible());
        QVERIFY(isProtected(folder()));
        QVERIFY(isProtectedAccountHash(DecryptField(passwordField())));
        QCOMPARE(state(), u"Your data is protected with your password. Idle sign-out: off."_s);
        // The sealed file must hold neither the enciphered field nor the plain word.
        const QByteArray sealed = m_env->read(u"USERS/alice/memo.dat"_s);
        QVERIFY(!sealed.contains(testing::cipherField(u"Lighthouse at dawn"_s)));
        QVERIFY(!sealed.contains("Lighthouse"));
        QCOMPARE(memoSubjects(), QStringList{u"Plans"_s});

        // Off needs no warning, only the password.
        switchProtection(kOld, false);
        QVERIFY(!isProtected(folder()));
        QVERIFY(!isProtectedAccountHash(DecryptField(passwordField())));
        QVERIFY(signsInWith(kOld));
        // Turning protection off gives back the file byte for byte.
        QCOMPARE(m_env->read(u"USERS/alice/memo.dat"_s), plain);
        QCOMPARE(state(), u"Your data is not protected. Idle sign-out: off."_s);
    }

    // The rotating backups made before held the data unprotected: the
    // question says they go, and once the data is protected a protected
    // backup is made and every backup that held unprotected files is
    // deleted (one made while protected before stays); the message says
    // what was done. The new backup restores with the password.
    void protectingDeletesTheUnprotectedBackups_data()
    {
        QTest::addColumn<int>("plain");         // earlier unprotected backups
        QTest::addColumn<bool>("protectedOnce"); // one made while protected before
        QTest::addColumn<QString>("message");
        const QString done = u"Your data is protected with your password."_s;
        QTest::newRow("no earlier backups") << 0 << false << done;
        QTest::newRow("one unprotected")
            << 1 << false
            << done + u" 1 earlier backup that was not protected is deleted. A new, protected backup is in BACKUPS/alice."_s;
        QTest::newRow("two unprotected and a protected one")
            << 2 << true
            << done + u" 2 earlier backups that were not protected are deleted. A new, protected backup is in BACKUPS/alice."_s;
    }
    void protectingDeletesTheUnprotectedBackups()
    {
        QFETCH(int, plain);
        QFETCH(bool, protectedOnce);
        QFETCH(QString, message);
        const QByteArray secret = testing::cipherField(u"Lighthouse at dawn"_s);
        const QString data = installation().dataPath;
        // Each backUp call moves this clock forward by one minute, so successive rotations are
        // made at distinct times.
        QDateTime when(QDate(2024, 5, 6), QTime(12, 0, 0));
        const auto backUp = [&] {
            when = when.addSecs(60);
            const RotationResult r = rotateBackup(data, u"alice"_s, when);
            QVERIFY2(r.status.ok() && !r.written.isEmpty(), qPrintable(r.status.message()));
        };
        for (int n = 0; n < plain; ++n) {
            // Each plain backup holds a title "Title n". Finding no "Title" in the backups that
            // are left proves that the unprotected ones went.
            m_env->write(u"USERS/alice/title.dat"_s, "\"Title %1\"\r\n"_ba.replace("%1", QByteArray::number(n)));
            backUp();
        }
        QStringList kept;
        // The backup made while protected is taken as the first entry of the list, the newest. The
        // check after protection relies on the same order, with the new backup first.
        if (protectedOnce) {
            QVERIFY(protectFolder(folder(), kOld).ok());
            backUp();
            kept = rotatingBackups(data, u"alice"_s).mid(0, 1);
            QVERIFY(unprotectFolder(folder(), kOld).ok());
        }
        // With the row "two unprotected and a protected one" there are 3 backups here. Afterwards
        // 2 are left, the new one and the kept one, and the message counts 2 deleted.
        QCOMPARE(rotatingBackups(data, u"alice"_s).size(), plain + int(protectedOnce));

        switchProtection(kOld, true);
        QVERIFY(isProtected(folder()));
        const QList<DialogCall> messages = dialogs().callsOf(DialogCall::Message);
        QCOMPARE(messages.size(), 2);
        const QString paragraph = u"Your earlier backups in BACKUPS/alice that are not protected are deleted, and a new, "
                                  "protected backup is made.\n\n"_s;
        // The paragraph about deleting backups appears only when any backup exists beforehand, so
        // it is absent in the "no earlier backups" row.
        QCOMPARE(messages.first().text.contains(paragraph), plain + int(protectedOnce) > 0);
        QVERIFY(messages.first().text.endsWith(u"Protect your data with your password now?"_s));
        QCOMPARE(messages.last().text, message);
        QCOMPARE(messages.last().title, u"Protect My Data"_s);
        QCOMPARE(shownError(), QString());

        // The protected backups alone are left, the new one first.
        const QStringList left = rotatingBackups(data, u"alice"_s);
        QCOMPARE(left.size(), 1 + int(protectedOnce));
        QCOMPARE(left.mid(1), kept);
        for (const QString& path : left) {
            const BackupContents backup = readBackup(path);
            QVERIFY2(backup.ok(), qPrintable(backup.error));
            for (const auto& [name, bytes] : backup.files)
                QVERIFY2(!bytes.contains(secret) && !bytes.contains("Title"), qPrintable(name));
        }

        // The new one makes the account anew elsewhere, opened by the password.
        QTemporaryDir elsewhere;
        QVERIFY(QDir().mkpath(elsewhere.filePath(u"USERS"_s)));
        for (const QString& t : QDir(m_env->path(u"USERS"_s)).entryList({u"*.def"_s}, QDir::Files))
            QVERIFY(QFile::copy(m_env->path(u"USERS/"_s + t), elsewhere.filePath(u"USERS/"_s + t)));
        RestoreOptions options;
        options.knownPassword = kOld;
        const RestoreResult restored = restoreBackup(elsewhere.path(), readBackup(left.first()), options);
        QVERIFY2(restored.status.ok(), qPrintable(restored.status.message()));
        const QString restoredFolder = elsewhere.filePath(u"USERS/alice"_s);
        QVERIFY(unlockFolder(restoredFolder, kOld).ok());
        QStringList subjects;
        for (const MemoEntry& m : MemoBook(restoredFolder + u"/memo.dat"_s).list().memos)
            subjects.append(m.subject);
        lockFolder(restoredFolder);
        QCOMPARE(subjects, QStringList{u"Plans"_s});
    }

    // A protected backup that cannot be made (a full disk) is said as an
    // error beside what was done; the unprotected backups go all the same.
    void aProtectedBackupThatCannotBeMadeIsSaid()
    {
        // Files each small enough for the disk, together too large for one
        // archive.
        for (int n = 0; n < 4; ++n)
            m_env->write(u"USERS/alice/extra%1.dat"_s.arg(n), testing::noise(1500).toLatin1());
        // The unprotected backup made before the limit applies; it is the "1 earlier backup" that
        // protection must delete.
        const RotationResult plain = rotateBackup(installation().dataPath, u"alice"_s);
        QVERIFY(plain.status.ok() && !plain.written.isEmpty());
        {
            // The limit holds only for the switch itself and ends with this scope.
            const testing::FileSizeLimit disk(4096);
            switchProtection(kOld, true);
        }
        QVERIFY(isProtected(folder()));
        // Only the warning question goes through a message box; the result, with its backup error,
        // appears in the error panel instead.
        QCOMPARE(dialogs().callsOf(DialogCall::Message).size(), 1); // the question alone
        const QString error = shownError();
        QVERIFY2(error.startsWith(u"Your data is protected with your password. 1 earlier backup that was not protected "
                                  "is deleted. No protected backup could be made: \""_s),
                 qPrintable(error));
        QVERIFY2(error.endsWith(u"\" cannot be written: "_s + testing::FileSizeLimit::reason()), qPrintable(error));
        // The backup folder ends up empty: the plain backup is deleted and no protected one is
        // written.
        QCOMPARE(testing::filesIn(rotatingBackupFolder(installation().dataPath, u"alice"_s)), QStringList());
    }

    void protectionIsRefusedWithoutTheRightPassword_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QList<std::optional<QString>>>("inputs");
        QTest::addColumn<QString>("error");
        QTest::newRow("No to the warning") << QList<int>{MsgAnswer::No} << QList<std::optional<QString>>{} << QString();
        QTest::newRow("cancelled password")
            << QList<int>{MsgAnswer::Yes} << QList<std::optional<QString>>{std::nullopt} << QString();
        QTest::newRow("wrong password") << QList<int>{MsgAnswer::Yes} << QList<std::optional<QString>>{u"guess"_s}
                                        << u"That is not your password: nothing is changed."_s;
    }
    // No wait is needed after the press: each refusal comes before any work starts, so the panel
    // is not busy and the memo file is unchanged.
    void protectionIsRefusedWithoutTheRightPassword()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QList<std::optional<QString>>, inputs);
        QFETCH(QString, error);
        const QByteArray plain = m_env->read(u"USERS/alice/memo.dat"_s);
        answer(inputs, answers);
        press("B_Protect");
        QVERIFY(!panel()->isBusy());
        QCOMPARE(shownError(), error);
        QVERIFY(!isProtected(folder()));
        QCOMPARE(m_env->read(u"USERS/alice/memo.dat"_s), plain);
    }

    // The choice is kept in "config.dat" at once, as a second field; off
    // writes the three digits alone, as older files hold them.
    void theIdleSignOutIsKeptInTheSettings_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("minutes");
        QTest::newRow("off") << 0 << "111\r\n"_ba << 0;
        QTest::newRow("5") << 1 << "111,5\r\n"_ba << 5;
        QTest::newRow("15") << 2 << "111,15\r\n"_ba << 15;
        QTest::newRow("30") << 3 << "111,30\r\n"_ba << 30;
        QTest::newRow("60") << 4 << "111,60\r\n"_ba << 60;
        QTest::newRow("cancel") << 5 << QByteArray() << 0;
    }
    // The choice is an index into the options list; 5 is Cancel, which leaves config.dat as it was
    // and minutes at 0. All three toggles are set on, so the first field of config.dat reads
    // "111".
    void theIdleSignOutIsKeptInTheSettings()
    {
        QFETCH(int, choice);
        QFETCH(QByteArray, config);
        QFETCH(int, minutes);
        appState().AnimationOn = appState().SoundOn = appState().DelConfOn = true;
        const QByteArray before = m_env->read(u"USERS/alice/config.dat"_s);
        dialogs().choices.enqueue(choice);
        press("B_Idle");
        const QList<DialogCall> asked = dialogs().callsOf(DialogCall::Choice);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().options, (QStringList{u"Off"_s, u"5 minutes"_s, u"15 minutes"_s, u"30 minutes"_s,
                                                      u"60 minutes"_s, u"Cancel"_s}));
        QCOMPARE(appState().IdleMinutes, minutes);
        QCOMPARE(m_env->read(u"USERS/alice/config.dat"_s), config.isEmpty() ? before : config);
        QCOMPARE(state(), u"Your data is not protected. Idle sign-out: %1."_s.arg(
                              minutes ? u"after %1 idle minutes"_s.arg(minutes) : u"off"_s));
        // Read back at the next sign-in.
        appState().IdleMinutes = 7;
        readUserSettings();
        QCOMPARE(appState().IdleMinutes, minutes);
    }

    // A settings line from before the idle sign-out (or with a value that
    // was never offered) reads as off, and reading it changes nothing.
    void olderSettingsReadAsOff_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<int>("minutes");
        QTest::newRow("three digits") << "101\r\n"_ba << 0;
        QTest::newRow("unknown value") << "101,7\r\n"_ba << 0;
        QTest::newRow("not a number") << "101,x\r\n"_ba << 0;
        QTest::newRow("a choice") << "101,30\r\n"_ba << 30;
    }
    // IdleMinutes starts at 60, so the expected values must come from reading the file. With "101"
    // the checks show AnimationOn true and SoundOn false, and the file is left untouched by the
    // reading.
    void olderSettingsReadAsOff()
    {
        QFETCH(QByteArray, config);
        QFETCH(int, minutes);
        m_env->write(u"USERS/alice/config.dat"_s, config);
        appState().IdleMinutes = 60;
        readUserSettings();
        QCOMPARE(appState().IdleMinutes, minutes);
        QCOMPARE(appState().AnimationOn, true);
        QCOMPARE(appState().SoundOn, false);
        QCOMPARE(m_env->read(u"USERS/alice/config.dat"_s), config);
    }
};

QTEST_MAIN(TestAccountPanel)
#include "tst_accountpanel.moc"
