// The sign-in form on a real program folder: the user list, the selected
// user's details, signing in (with its record of the sign-in and the
// hand-over to the console), older data, and leaving the form.

#include "LoginKit.h"

#include "app/AppState.h"
#include "app/FormKit.h"
#include "app/SignedIn.h"
#include "store/Password.h"
#include "store/Settings.h"
#include "users/AccountLock.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using namespace zarn::testing;

// Drives the Login form over a program folder that TestEnv builds, and checks what signing in does
// to the program's shared state: signedInUser(), signedInRealName(), userFiles(), appState() and
// the account lock. init() swaps the global SessionHooks for lambdas that log into m_hooks what
// the console would find as it is prepared, captioned and shown, count program ends in m_ended,
// and log into m_beside when the sign-in starts reading a folder and whether bob's account is free
// once it ends. Each test writes user.dat and user folders, or copies the legacy-install fixture,
// opens a fresh form and types or clicks through it. Shown messages are read back from
// m_env->doubles.dialogs. cleanup() drops the form, then clears the hooks, then the env.
class TestSignIn final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // A fresh form for each test; openForm() replaces it, which legacyInstall uses for its
    // repeated tries.
    std::unique_ptr<Login> m_form;
    // One entry per console hook, in call order: prepare, title, show. Empty means the console was
    // never reached; a full sign-in leaves three.
    QStringList m_hooks;
    // Counts calls to the endProgram hook; only leaving the form should raise it.
    int m_ended = 0;
    // What the sign-in did beside the password check: "read FOLDER" when
    // it began, then at its end whether the account was free again and
    // how many messages had been shown.
    QStringList m_beside;

    // Waiting until the window is active makes sure the key clicks that follow reach its controls.
    void openForm()
    {
        m_form = std::make_unique<Login>();
        m_form->show();
        m_form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    }

    // As if nobody had signed in yet in this run.
    static void forgetUser()
    {
        // Shared sign-in state outlives a test, so tests that need a clean start call this before
        // opening the form.
        dropSession();
    }

    // The three flags as settingsText renders them, in the order AnimationOn, SoundOn, DelConfOn;
    // e.g. bob's config.dat "010" in signIn gives "010".
    static QString flagsText()
    {
        const AppState& s = appState();
        return QString::fromLatin1(settingsText({s.AnimationOn, s.SoundOn, s.DelConfOn}));
    }

    // Either Return in the password box or a click on B_OK; the tests expect both to act the same.
    void typePasswordAndSignIn(const QString& password, bool byKeyboard)
    {
        auto* edit = control<QLineEdit>(m_form.get(), "E_Passwd");
        QTest::keyClicks(edit, password);
        if (byKeyboard)
            QTest::keyClick(edit, Qt::Key_Return);
        else
            clickControl(m_form.get(), "B_OK");
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_hooks.clear();
        m_ended = 0;
        // Each hook notes what the console would find at that moment.
        SessionHooks& hooks = sessionHooks();
        hooks = SessionHooks();
        // Logs the config path relative to the env, the flags and the user, which shows these are
        // set before the console is prepared, e.g. "prepare USERS/bob/config.dat 010 bob".
        hooks.prepareConsole = [this] {
            m_hooks.append(u"prepare %1 %2 %3"_s.arg(QDir(m_env->dir.path()).relativeFilePath(userFiles().config),
                                                      flagsText(), signedInUser()));
        };
        hooks.setTitleCaption = [this](const QString& caption) { m_hooks.append(u"title [%1]"_s.arg(caption)); };
        // Reads the second line of user.dat, where signIn puts bob, and logs its date and time.
        // That they are already the new ones shows the sign-in was recorded first.
        hooks.showConsole = [this] {
            // The sign-in is recorded before the console shows.
            const Record r = parsedLine(linesOf(m_env->read(u"user.dat"_s)).value(1));
            m_hooks.append(u"show %1 %2"_s.arg(DecryptField(r.value(UserField::Date).text),
                                               DecryptField(r.value(UserField::Time).text)));
        };
        // Counts ends of the program instead of ending the test run.
        hooks.endProgram = [this] { ++m_ended; };
        m_beside.clear();
        // The folder the sign-in began reading, relative to the env, e.g. "read USERS/bob".
        hooks.signInStarted = [this](const QString& folder) {
            m_beside.append(u"read "_s + QDir(m_env->dir.path()).relativeFilePath(folder));
        };
        // At the end of a sign-in, tries to take bob's account and counts the messages shown so
        // far; "0 shown" proves the account was let go before any message appeared.
        hooks.signInEnded = [this] {
            AccountLock other(installation().usersPath, u"bob"_s);
            const bool free = other.acquire().ok();
            m_beside.append(u"ended, %1, %2 shown"_s.arg(free ? u"free"_s : u"held"_s)
                                .arg(m_env->doubles.dialogs->calls.size()));
        };
    }

    // The form goes first, then the hooks are reset to empty, then the env and its folder.
    void cleanup()
    {
        m_form.reset();
        sessionHooks() = SessionHooks();
        m_env.reset();
    }

    // Lines holding a quote are written as they stand, as damaged records; the others become
    // accounts with password "pw". The expected list is sorted and leaves the damaged lines out.
    void userListAndInertSignIn_data()
    {
        QTest::addColumn<bool>("registryExists");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("first run: no user.dat") << false << QList<QByteArray>() << QStringList();
        QTest::newRow("every account removed: empty user.dat") << true << QList<QByteArray>() << QStringList();
        QTest::newRow("sorted, damaged lines left out")
            << true
            << QList<QByteArray>{"zed", "\"not a record\"\r\n", "Amy", "bob", "\"cut\",\"short"}
            << QStringList{u"Amy"_s, u"bob"_s, u"zed"_s};
    }
    void userListAndInertSignIn()
    {
        QFETCH(bool, registryExists);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QStringList, listed);
        QByteArray registry;
        for (const QByteArray& line : lines)
            registry += line.contains('"') ? line : userLine(QString::fromLatin1(line), u"pw"_s);
        if (registryExists)
            m_env->write(u"user.dat"_s, registry);
        openForm();

        QCOMPARE(m_form->windowTitle(), u"ZARN v2.1 - Login"_s);
        // Equal minimum and maximum sizes mean the form cannot be resized.
        QCOMPARE(m_form->minimumSize(), m_form->maximumSize());
        QVERIFY(!(m_form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        // Each control must be found by its object name; the name is the failure message when one
        // is missing.
        for (const char* name : {"Users_Frame", "Users", "E_Passwd", "Label3", "Image3", "Image4", "B_OK",
                                 "B_Exit", "Label1", "L_RealName", "Label2", "L_LastOn", "Image1",
                                 "Image2", "Image5"})
            QVERIFY2(control<QWidget>(m_form.get(), name), name);
        QCOMPARE(control<QLineEdit>(m_form.get(), "E_Passwd")->echoMode(), QLineEdit::Password);
        QCOMPARE(listedUsers(m_form.get()), listed);

        // Nothing is selected: signing in says so, and nothing else happens.
        typePasswordAndSignIn(u"pw"_s, false);
        // With no user chosen, typing a password and pressing B_OK gives exactly this message.
        QCOMPARE(dialogLog(*m_env->doubles.dialogs),
                 QStringList{u"Oops! Please choose your user name in the list first, then type your "
                             "password. [16]"_s});
        QVERIFY(m_hooks.isEmpty());
        QCOMPARE(m_ended, 0);
        QVERIFY(m_form->isVisible());
        // The registry is neither created when absent nor changed when present.
        QCOMPARE(QFile::exists(m_env->path(u"user.dat"_s)), registryExists);
        QCOMPARE(m_env->read(u"user.dat"_s), registry);
        QVERIFY(signedInUser().isEmpty());
    }

    // Each row names a key pressed in the list with nobody chosen and the account it must choose
    // out of "amy" and "zed".
    void theKeyboardAloneSignsIn_data()
    {
        QTest::addColumn<int>("choose");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Down chooses the first") << int(Qt::Key_Down) << u"amy"_s;
        QTest::newRow("Home chooses the first") << int(Qt::Key_Home) << u"amy"_s;
        QTest::newRow("End chooses the last") << int(Qt::Key_End) << u"zed"_s;
    }
    void theKeyboardAloneSignsIn()
    {
        // With nobody chosen, the first arrow key chooses; Return in the
        // password box or in the list signs in.
        QFETCH(int, choose);
        QFETCH(QString, chosen);
        m_env->write(u"user.dat"_s, userLine(u"amy"_s, u"pw"_s) + userLine(u"zed"_s, u"pw"_s));
        openForm();
        auto* users = control<RecordList>(m_form.get(), "Users");
        // The user list has focus as soon as the form opens.
        QCOMPARE(QApplication::focusWidget(), users);
        // Return with nobody chosen gives the "choose your user name" message first.
        QTest::keyClick(users, Qt::Key_Return);
        QCOMPARE(dialogLog(*m_env->doubles.dialogs).size(), 1);
        QVERIFY(dialogLog(*m_env->doubles.dialogs).first().startsWith(u"Oops! Please choose your user name"_s));
        QTest::keyClick(users, Qt::Key(choose));
        QCOMPARE(currentText(users), chosen);
        // Tab moves from the list into the password box.
        QTest::keyClick(users, Qt::Key_Tab);
        auto* password = control<QLineEdit>(m_form.get(), "E_Passwd");
        QCOMPARE(QApplication::focusWidget(), password);
        QTest::keyClicks(password, u"pw"_s);
        // Return sent to the list, not the password box, also signs in; the message count stays at
        // 1.
        QTest::keyClick(users, Qt::Key_Return);
        QCOMPARE(signedInUser(), chosen);
        QCOMPARE(dialogLog(*m_env->doubles.dialogs).size(), 1);
    }

    void screenReadersHearWhatEachControlIs_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        // Each row gives a control's object name, its accessible role and the name a screen reader
        // must announce.
        QTest::newRow("sign in") << u"B_OK"_s << int(QAccessible::Button) << u"Sign in"_s;
        QTest::newRow("exit") << u"B_Exit"_s << int(QAccessible::Button) << u"Exit"_s;
        QTest::newRow("new user") << u"Image3"_s << int(QAccessible::Button) << u"New user"_s;
        QTest::newRow("remove user") << u"Image4"_s << int(QAccessible::Button) << u"Remove user"_s;
        QTest::newRow("password box") << u"E_Passwd"_s << int(QAccessible::EditableText) << u"Password"_s;
        QTest::newRow("user list") << u"Users"_s << int(QAccessible::List) << u"Users"_s;
    }
    void screenReadersHearWhatEachControlIs()
    {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        openForm();
        QWidget* w = m_form->findChild<QWidget*>(control);
        QVERIFY(w);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        // Every listed control can take focus, so it can be reached without a mouse.
        QVERIFY(iface->state().focusable);
        if (role == QAccessible::Button) {
            // Pressing it through the screen reader clicks it.
            QAccessibleActionInterface* actions = iface->actionInterface();
            QVERIFY(actions);
            QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
            // The spy counts the button's clicked signal; the form's own slots are cut off first,
            // so pressing Exit or New user here does not run their actions.
            QSignalSpy clicked(qobject_cast<ImageButton*>(w), &ImageButton::clicked);
            QObject::disconnect(qobject_cast<ImageButton*>(w), &ImageButton::clicked, m_form.get(), nullptr);
            actions->doAction(QAccessibleActionInterface::pressAction());
            QCOMPARE(clicked.count(), 1);
        }
    }

    // A folder in place of user.dat cannot be read as a file; the form shows an empty list and one
    // error.
    void unreadableRegistryIsReported()
    {
        // There, but not readable as a file.
        QVERIFY(QDir().mkpath(m_env->path(u"user.dat"_s)));
        openForm();
        QVERIFY(listedUsers(m_form.get()).isEmpty());
        const QStringList log = dialogLog(*m_env->doubles.dialogs);
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().startsWith(u"Error! The user list cannot be read. Cannot read user.dat: "_s),
                 qPrintable(log.first()));
    }

    // "bobs PW" differs from bob's password only in case and must fail. The removed-meanwhile row
    // deletes bob's record after he is chosen and before the password is checked.
    void signIn_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<bool>("removedMeanwhile");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("right password, B_OK") << u"bobs pw"_s << false << false << true;
        QTest::newRow("right password, keyboard only") << u"bobs pw"_s << true << false << true;
        QTest::newRow("wrong password") << u"bobs PW"_s << false << false << false;
        QTest::newRow("empty password") << QString() << false << false << false;
        QTest::newRow("record removed meanwhile") << u"bobs pw"_s << false << true << false;
    }
    void signIn()
    {
        QFETCH(QString, password);
        QFETCH(bool, byKeyboard);
        QFETCH(bool, removedMeanwhile);
        QFETCH(bool, succeeds);

        const QByteArray alice = userLine(u"alice"_s, u"alices pw"_s, u"Alice Archer"_s);
        // bob's record carries a last sign-in date and time so the details labels can be checked.
        const QByteArray bob = userLine(u"bob"_s, u"bobs pw"_s, u"Bob Builder"_s, u"12-31-1999"_s, u"23:59:01"_s);
        const QByteArray carol = userLine(u"carol"_s, u"carols pw"_s);
        m_env->write(u"user.dat"_s, alice + bob + carol);
        for (const QString& name : {u"alice"_s, u"bob"_s, u"carol"_s})
            m_env->addUser(name);
        // bob's settings file gives the flags 010, which the prepare hook must see.
        m_env->write(u"USERS/bob/config.dat"_s, "010\r\n"_ba);
        QVERIFY(writeSingleField(m_env->path(u"USERS/bob/title.dat"_s), EncryptField(u"Bob's Bridge"_s)).ok());
        forgetUser();
        // Fixes the clock so the recorded sign-in is 02-29-2024 07:08:09.
        m_env->doubles.clock->time = QDateTime(QDate(2024, 2, 29), QTime(7, 8, 9));
        openForm();

        auto* list = control<RecordList>(m_form.get(), "Users");
        // The list is alice, bob, carol: Home chooses alice and Down moves to bob.
        if (byKeyboard) {
            list->setFocus();
            QTest::keyClick(list, Qt::Key_Home);
            QTest::keyClick(list, Qt::Key_Down);
            QCOMPARE(currentText(list), u"bob"_s);
            QTest::keyClick(list, Qt::Key_Tab);
            QVERIFY(control<QLineEdit>(m_form.get(), "E_Passwd")->hasFocus());
        } else {
            QVERIFY(clickUser(m_form.get(), u"bob"_s));
        }
        QCOMPARE(control<QLabel>(m_form.get(), "L_RealName")->text(), u"Bob Builder"_s);
        // The last sign-in shown is the record's date and time joined by a comma.
        QCOMPARE(control<QLabel>(m_form.get(), "L_LastOn")->text(), u"12-31-1999, 23:59:01"_s);

        // Rewrites user.dat without bob while the form still shows him chosen.
        if (removedMeanwhile)
            m_env->write(u"user.dat"_s, alice + carol);
        const QByteArray before = m_env->read(u"user.dat"_s);
        typePasswordAndSignIn(password, byKeyboard);

        if (!succeeds) {
            QCOMPARE(dialogLog(*m_env->doubles.dialogs), QStringList{u"Oops! Invalid Password! [16]"_s});
            // The account and whatever was read of it beforehand were let
            // go before the message; a removed record was never read.
            QCOMPARE(m_beside, removedMeanwhile ? QStringList{u"ended, free, 0 shown"_s}
                                                : (QStringList{u"read USERS/bob"_s, u"ended, free, 0 shown"_s}));
            QCOMPARE(m_env->read(u"user.dat"_s), before);
            QVERIFY(m_hooks.isEmpty());
            // The typed password stays in the box after a refusal.
            QCOMPARE(control<QLineEdit>(m_form.get(), "E_Passwd")->text(), password);
            QVERIFY(m_form->isVisible());
            QVERIFY(signedInUser().isEmpty());
            QVERIFY(userFiles().folder.isEmpty());
            // A failed sign-in leaves the flags as they were before: all three on.
            QCOMPARE(flagsText(), u"111"_s);
            return;
        }

        // A right password shows no message at all.
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        // Paths and flags are in place when the console comes into being;
        // the sign-in is recorded before it shows.
        QCOMPARE(m_hooks, (QStringList{u"prepare USERS/bob/config.dat 010 bob"_s,
                                       u"title [  Bob's Bridge  ]"_s, u"show 02-29-2024 07:08:09"_s}));
        // The account stays held by this sign-in.
        QCOMPARE(m_beside, (QStringList{u"read USERS/bob"_s, u"ended, held, 0 shown"_s}));
        QCOMPARE(userFiles().folder, m_env->path(u"USERS/bob"_s));
        // All six data files sit directly in bob's folder.
        const QStringList files{userFiles().title, userFiles().config, userFiles().memo, userFiles().address, userFiles().todo, userFiles().logbook};
        QCOMPARE(files, (QStringList{userFiles().folder + u"/title.dat"_s, userFiles().folder + u"/config.dat"_s,
                                     userFiles().folder + u"/memo.dat"_s, userFiles().folder + u"/address.dat"_s,
                                     userFiles().folder + u"/todo.dat"_s, userFiles().folder + u"/logbook.dat"_s}));
        QCOMPARE(signedInUser(), u"bob"_s);
        QCOMPARE(signedInRealName(), u"Bob Builder"_s);

        // Still three records: alice and carol are byte-for-byte unchanged, and bob's first three
        // fields are the same while his date and time become the clock's.
        const QList<QByteArray> after = linesOf(m_env->read(u"user.dat"_s));
        QCOMPARE(after.size(), 3);
        QCOMPARE(after.at(0), alice);
        QCOMPARE(after.at(2), carol);
        const Record was = parsedLine(bob);
        const Record now = parsedLine(after.at(1));
        QCOMPARE(now.mid(0, 3), was.mid(0, 3));
        QCOMPARE(DecryptField(now.at(UserField::Date).text), u"02-29-2024"_s);
        QCOMPARE(DecryptField(now.at(UserField::Time).text), u"07:08:09"_s);
        // The temporary file the rewrite goes through is not left behind.
        QVERIFY(!QFile::exists(m_env->path(u"USERS/users.tmp"_s)));

        // A right sign-in hides the form but does not end the program.
        QVERIFY(!m_form->isVisible());
        QCOMPARE(m_ended, 0);
    }

    // user, password, AnimationOn before sign-in, expected real name, flags and title caption for
    // each account in the legacy-install fixture. The two Carol rows differ only in AnimationOn
    // beforehand, and the first flag follows it: 101 with it on, 001 with it off.
    void legacyInstall_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("animationBefore");
        QTest::addColumn<QString>("realName");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("caption");
        QTest::newRow("bob") << u"bob"_s << u"hunter2"_s << true << u"Bob Builder"_s << u"010"_s << u"    "_s;
        QTest::newRow("alice") << u"alice"_s << u"secret"_s << false << u"Alice Archer"_s << u"101"_s
                               << u"  Alice's Console  "_s;
        QTest::newRow("Carol, 2x1 keeps animation on") << u"Carol"_s << u"c"_s << true << QString() << u"101"_s
                                                       << u"  Carol  "_s;
        QTest::newRow("Carol, 2x1 keeps animation off") << u"Carol"_s << u"c"_s << false << QString()
                                                        << u"001"_s << u"  Carol  "_s;
    }
    void legacyInstall()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, animationBefore);
        QFETCH(QString, realName);
        QFETCH(QString, flags);
        QFETCH(QString, caption);
        // An install as older versions left it, where user.dat lists alice, bob and Carol and
        // stores their passwords in plain form.
        m_env->copyFixture(u"legacy-install"_s);
        appState().AnimationOn = animationBefore;
        const QList<QByteArray> before = linesOf(m_env->read(u"user.dat"_s));
        openForm();
        QCOMPARE(listedUsers(m_form.get()), (QStringList{u"alice"_s, u"bob"_s, u"Carol"_s}));

        QVERIFY(clickUser(m_form.get(), user));
        typePasswordAndSignIn(password, false);
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        // The second hook is the title; the caption is what the console gets for this account.
        QCOMPARE(m_hooks.value(1), u"title [%1]"_s.arg(caption));
        QCOMPARE(flagsText(), flags);
        QCOMPARE(signedInRealName(), realName);

        // The sign-in stored the password's hash in place of the plain one;
        // every other record is as it was.
        const QList<QByteArray> after = linesOf(m_env->read(u"user.dat"_s));
        QCOMPARE(after.size(), before.size());
        // Each record other than the one signed in must keep its bytes exactly.
        for (qsizetype i = 0; i < before.size(); ++i) {
            const Record was = parsedLine(before.at(i));
            if (DecryptField(was.at(UserField::Name).text) != user) {
                QCOMPARE(after.at(i), before.at(i));
                continue;
            }
            const Record now = parsedLine(after.at(i));
            QCOMPARE(now.at(UserField::Name), was.at(UserField::Name));
            QCOMPARE(now.at(UserField::RealName), was.at(UserField::RealName));
            const QByteArray stored = now.at(UserField::Password).text;
            // The stored field now decrypts to a password hash that matches the typed password and
            // needs no further upgrade.
            QVERIFY(isPasswordHash(DecryptField(stored)));
            const PasswordCheck check = checkPasswordField(stored, password);
            QVERIFY(check.matches);
            QVERIFY(!check.needsUpgrade);
        }

        // The upgraded record still signs in, and only with its password.
        forgetUser();
        // First a wrong password, made by adding "x", then the right one, each on a fresh form.
        for (const QString& attempt : {password + u'x', password}) {
            m_hooks.clear();
            openForm();
            QVERIFY(clickUser(m_form.get(), user));
            typePasswordAndSignIn(attempt, false);
            // The right try reaches all three hooks; the wrong one reaches none.
            QCOMPARE(m_hooks.size(), attempt == password ? 3 : 0);
        }
        // The sign-in tells of the wrong try before it.
        QCOMPARE(dialogLog(*m_env->doubles.dialogs),
                 (QStringList{u"Oops! Invalid Password! [16]"_s,
                              u"Failed sign-in tries! Since your last visit, a wrong password was typed once for "
                              "\"%1\", on 12-01-2003 at 21:30:00. [64]"_s.arg(user)}));
    }

    // config and title are the bytes written to dana's files, or both files are removed when
    // missing is true. The empty and cut-short row writes an empty config.dat and a title with an
    // unclosed quote.
    void settingsFilesFallBackToTemplates_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QByteArray>("title");
        QTest::addColumn<bool>("missing");
        QTest::newRow("missing") << QByteArray() << QByteArray() << true;
        QTest::newRow("empty and cut short") << QByteArray() << "\"Fabc"_ba << false;
        QTest::newRow("blank lines") << "\r\n"_ba << "\r\n"_ba << false;
    }
    void settingsFilesFallBackToTemplates()
    {
        QFETCH(QByteArray, config);
        QFETCH(QByteArray, title);
        QFETCH(bool, missing);
        m_env->write(u"user.dat"_s, userLine(u"alice"_s, u"pw"_s) + userLine(u"dana"_s, u"pw"_s));
        m_env->addUser(u"dana"_s);
        if (missing) {
            QVERIFY(QFile::remove(m_env->path(u"USERS/dana/config.dat"_s)));
            QVERIFY(QFile::remove(m_env->path(u"USERS/dana/title.dat"_s)));
        } else {
            m_env->write(u"USERS/dana/config.dat"_s, config);
            m_env->write(u"USERS/dana/title.dat"_s, title);
        }
        forgetUser();
        AppState& s = appState();
        // All flags are turned off first, so the flags seen afterwards must come from the
        // template.
        s.AnimationOn = s.SoundOn = s.DelConfOn = false;
        openForm();
        QVERIFY(clickUser(m_form.get(), u"dana"_s));
        typePasswordAndSignIn(u"pw"_s, false);

        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        QCOMPARE(m_hooks.size(), 3);
        // The default title, padded by two blanks on each side like every caption here.
        QCOMPARE(m_hooks.at(1), u"title [  ZARN Default Title  ]"_s);
        // The flags equal the conf.def template with its surrounding whitespace trimmed.
        QCOMPARE(flagsText(), QString::fromLatin1(templateBytes(u"conf.def"_s).trimmed()));
        QCOMPARE(signedInUser(), u"dana"_s);
    }

    void unrecordedSignInStillSignsIn()
    {
        // A folder at USERS/users.tmp keeps the rewrite of user.dat from making its temporary
        // file.
        m_env->copyFixture(u"legacy-install"_s);
        const QByteArray before = m_env->read(u"user.dat"_s);
        // The rewrite's temporary file cannot be made.
        QVERIFY(QDir().mkpath(m_env->path(u"USERS/users.tmp"_s)));
        openForm();
        QVERIFY(clickUser(m_form.get(), u"bob"_s));
        typePasswordAndSignIn(u"hunter2"_s, false);

        const QStringList log = dialogLog(*m_env->doubles.dialogs);
        QCOMPARE(log.size(), 1);
        // The sign-in goes ahead and says that its time could not be recorded; user.dat stays as
        // it was and the console still gets all three hooks.
        QVERIFY2(log.first().startsWith(
                     u"Error! You are signed in, but the time of this sign-in could not be recorded in \"user.dat\"."_s),
                 qPrintable(log.first()));
        QVERIFY(log.first().endsWith(u"[16]"_s));
        QCOMPARE(m_env->read(u"user.dat"_s), before);
        QCOMPARE(m_hooks.size(), 3);
        QCOMPARE(signedInUser(), u"bob"_s);
        QVERIFY(!m_form->isVisible());
        QCOMPARE(m_ended, 0);
    }

    void anAccountIsSignedInByOneProgramAtATime()
    {
        m_env->copyFixture(u"legacy-install"_s);
        // The lock file a signed-in program keeps in the account's folder.
        const QString lockFile = m_env->path(u"USERS/bob/session.lock"_s);
        // Another program that holds bob's account while this form tries to sign in.
        AccountHolder other;
        QVERIFY(other.start(m_env->dir.path(), u"bob"_s));
        const QByteArray before = m_env->read(u"user.dat"_s);
        openForm();
        QVERIFY(clickUser(m_form.get(), u"bob"_s));
        typePasswordAndSignIn(u"hunter2"_s, false);
        // The form refuses with the in-use message and changes nothing in user.dat.
        QCOMPARE(dialogLog(*m_env->doubles.dialogs), QStringList{inUseMessage(u"bob"_s)});
        QVERIFY(m_hooks.isEmpty());
        QCOMPARE(m_env->read(u"user.dat"_s), before);
        QVERIFY(m_form->isVisible());
        QVERIFY(signedInUser().isEmpty());

        // The other program crashed and left its lock file: the next
        // sign-in takes it over without a word.
        other.crash();
        QVERIFY(QFile::exists(lockFile));
        m_env->doubles.dialogs->calls.clear();
        // The password box still holds the first try, and key clicks add to it, so it is cleared
        // before typing again.
        control<QLineEdit>(m_form.get(), "E_Passwd")->clear();
        typePasswordAndSignIn(u"hunter2"_s, false);
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        QCOMPARE(m_hooks.size(), 3);
        QCOMPARE(signedInUser(), u"bob"_s);

        // Signed in here, the account is refused to any other program until
        // this one lets go of it, as its log-off does.
        AccountHolder third;
        // Nobody else can take the account while this sign-in holds it.
        QVERIFY(!third.start(m_env->dir.path(), u"bob"_s));
        // Letting go of the session removes the lock file, and the account can be taken again.
        dropSession();
        QVERIFY(!QFile::exists(lockFile));
        AccountHolder fourth;
        QVERIFY(fourth.start(m_env->dir.path(), u"bob"_s));
    }

    // Like every file in the user's folder, the lock file that names the
    // running program is its owner's alone, whatever the process's mask
    // lets new files be: made afresh, or taken over from a program that
    // crashed.
    void theAccountLockIsTheOwnersAlone_data()
    {
        QTest::addColumn<bool>("leftByACrash");
        QTest::newRow("a free account") << false;
        QTest::newRow("a lock a crashed program left") << true;
    }
    void theAccountLockIsTheOwnersAlone()
    {
        QFETCH(bool, leftByACrash);
        m_env->copyFixture(u"legacy-install"_s);
        const QString lockFile = m_env->path(u"USERS/bob/session.lock"_s);
        // Sets a mask of 022, under which new files would be readable by group and others; the
        // scope guard puts the old mask back even when a check returns early.
        const mode_t mask = ::umask(022);
        const auto restoreMask = qScopeGuard([mask] { ::umask(mask); });
        if (leftByACrash) {
            AccountHolder other;
            QVERIFY(other.start(m_env->dir.path(), u"bob"_s));
            other.crash();
            QVERIFY(QFile::exists(lockFile));
            // As an older version left it.
            QVERIFY(QFile::setPermissions(lockFile, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                                        | QFile::ReadOther));
        }
        openForm();
        QVERIFY(clickUser(m_form.get(), u"bob"_s));
        typePasswordAndSignIn(u"hunter2"_s, false);
        QCOMPARE(signedInUser(), u"bob"_s);
        QVERIFY(QFile::exists(lockFile));
        // Only read and write for the owner; the user bits show too, since the test process owns
        // the file.
        QCOMPARE(QFileInfo(lockFile).permissions(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
        // Lets go of the account so the next row finds it free.
        dropSession();
    }

    void namesThatCannotNameAFolderCannotSignIn_data()
    {
        // Written straight into "user.dat", never through account creation.
        QTest::addColumn<QString>("name");
        // The exact reason the error message must give for each name.
        QTest::addColumn<QString>("problem");
        QTest::newRow("up and out") << u"../esc"_s << u"A user name cannot hold any of the characters / \\ : * ? \" < > |"_s;
        QTest::newRow("the program folder") << u".."_s << u"A user name cannot be \".\" or \"..\"."_s;
        QTest::newRow("USERS itself") << u"."_s << u"A user name cannot be \".\" or \"..\"."_s;
        QTest::newRow("empty") << QString() << u"A user name cannot be empty."_s;
        QTest::newRow("trailing blank") << u"bob "_s << u"A user name cannot begin or end with a blank."_s;
    }
    void namesThatCannotNameAFolderCannotSignIn()
    {
        QFETCH(QString, name);
        QFETCH(QString, problem);
        // The second record holds the bad name; only alice gets a folder.
        m_env->write(u"user.dat"_s, userLine(u"alice"_s, u"pw"_s) + userLine(name, u"pw"_s));
        m_env->addUser(u"alice"_s);
        forgetUser();
        // A snapshot of the whole folder tree, to show the refusal creates or removes nothing.
        const QStringList before = tree(m_env->dir.path());
        const QByteArray registry = m_env->read(u"user.dat"_s);
        openForm();
        // Chooses the bad record by its index, since its name may be empty or sort unpredictably.
        QVERIFY(chooseRecord(m_form.get(), 1));
        typePasswordAndSignIn(u"pw"_s, false);

        // The message names the account and the reason and says the superuser can remove it.
        QCOMPARE(dialogLog(*m_env->doubles.dialogs),
                 QStringList{u"Error! The account \"%1\" cannot sign in, because its name cannot name a folder. %2 "
                             "The superuser can remove the account. [16]"_s.arg(name, problem)});
        QVERIFY(m_hooks.isEmpty());
        QVERIFY(signedInUser().isEmpty());
        QVERIFY(userFiles().folder.isEmpty());
        QCOMPARE(tree(m_env->dir.path()), before);
        QCOMPARE(m_env->read(u"user.dat"_s), registry);
    }

    // Leaving through the window's close box or through B_Exit must act the same.
    void leavingEndsTheProgram_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("close box") << true;
        QTest::newRow("B_Exit") << false;
    }
    void leavingEndsTheProgram()
    {
        QFETCH(bool, closeBox);
        m_env->copyFixture(u"legacy-install"_s);
        const QStringList files = tree(m_env->dir.path());
        // The program's own entry point; a second call (the tray icon while
        // nobody is signed in) brings back the same form.
        showSignIn();
        // A second call must not open a second form.
        showSignIn();
        QList<Login*> forms;
        // Counts the visible Login windows among all top-level widgets; exactly one must be found.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* login = qobject_cast<Login*>(w); login && w->isVisible())
                forms.append(login);
        QCOMPARE(forms.size(), 1);
        // The form may be deleted when it closes, so a QPointer is used to see that.
        QPointer<Login> form = forms.first();
        QVERIFY(clickUser(form, u"alice"_s));

        if (closeBox)
            QVERIFY(form->close());
        else
            clickControl(form, "B_Exit");
        // Leaving ends the program exactly once, after a user was chosen, without signing in or
        // writing anything.
        QCOMPARE(m_ended, 1);
        QVERIFY(!form || !form->isVisible());
        QVERIFY(m_env->doubles.dialogs->calls.isEmpty());
        QVERIFY(m_hooks.isEmpty());
        QCOMPARE(tree(m_env->dir.path()), files);
        // Deletes the form if closing did not; a null pointer here does nothing.
        delete form.data();
    }
};

QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
