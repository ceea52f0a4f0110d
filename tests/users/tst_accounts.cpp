// Account creation and removal through the real sign-in form: the whole
// dialogue, the registry record, the user's folder, what is refused, and
// that a failure takes back whatever was already made.

#include "LoginKit.h"
#include "RecordLines.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "store/Password.h"
#include "store/Settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using namespace zarn::testing;

namespace {

// Stored hashed in zarn.set by init. Removal tests give it at the superuser prompt, and the same
// text in lower case is refused.
const QString kSuperuser = u"Root pw 1"_s;

// The box for the user name; a refused name is given back in it.
QString askName(const QString& kept = {})
{
    // A kept name is added as " [name]", the form dialogLog uses for a box's initial text.
    return u"Username? Please enter a username of up to 8 plain characters (letters, digits, blanks and signs such as - or _)."_s
           + (kept.isEmpty() ? QString() : u" [%1]"_s.arg(kept));
}
// Each of these returns one line as dialogLog writes it: title, "?", prompt, and " [hidden]" for a
// password box. error gives an "Error" message box with style 16.
QString askRealName() { return u"Real Name? Please enter your real name."_s; }
QString askPassword() { return u"Password? Please enter the password you wish to use. [hidden]"_s; }
QString askVerify() { return u"Password Verification? Please verify the same password. [hidden]"_s; }
QString askSuperuser() { return u"Password? Enter the Superuser password. [hidden]"_s; }
QString error(const QString& text) { return u"Error! %1 [16]"_s.arg(text); }

} // namespace

class TestAccounts final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Built by openForm after a test has written its files, and reset in cleanup before the
    // environment goes.
    std::unique_ptr<Login> m_form;

    // Registry lines and folders of existing accounts, password "pw".
    QByteArray makeUsers(const QStringList& names)
    {
        // Each account gets password "pw", its name in upper case as real name, and a folder
        // through addUser. user.dat is written only when there are names, so a test with no
        // accounts starts without a registry. The returned bytes let tests check the registry
        // afterwards.
        QByteArray registry;
        for (const QString& name : names) {
            registry += userLine(name, u"pw"_s, name.toUpper());
            m_env->addUser(name);
        }
        if (!names.isEmpty())
            m_env->write(u"user.dat"_s, registry);
        return registry;
    }

    void openForm()
    {
        m_form = std::make_unique<Login>();
        m_form->show();
        // Waiting until the window is shown lets the later mouse clicks reach its controls.
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }

    void script(const Answers& inputs, const QList<int>& answers = {})
    {
        // Input answers feed input boxes and int answers feed message boxes, each consumed in
        // order.
        for (const auto& input : inputs)
            m_env->doubles.dialogs->inputs.enqueue(input);
        for (int answer : answers)
            m_env->doubles.dialogs->answers.enqueue(answer);
    }

    QStringList usersFolder() const { return tree(m_env->path(u"USERS"_s)); }

private Q_SLOTS:
    void init()
    {
        // Each test gets a fresh environment. The program-end hook fails the test if it is called.
        // The clock is fixed so the created record's date and time are known ("07-04-2025",
        // "13:14:15").
        m_env = std::make_unique<TestEnv>();
        sessionHooks() = SessionHooks();
        sessionHooks().endProgram = [] { QFAIL("the program must not end"); };
        QVERIFY(writeSingleField(m_env->path(u"zarn.set"_s), storedPasswordField(kSuperuser)).ok());
        m_env->doubles.clock->time = QDateTime(QDate(2025, 7, 4), QTime(13, 14, 15));
    }

    void cleanup()
    {
        // The form goes first so that nothing it owns outlives the environment it was built on.
        m_form.reset();
        sessionHooks() = SessionHooks();
        m_env.reset();
    }

    void create_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<Answers>("inputs");
        QTest::addColumn<QStringList>("dialogue");
        QTest::addColumn<QString>("created"); // empty: nothing is made
        QTest::addColumn<QString>("realName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("listed");

        // A refused name brings the name box back holding the refused text; the eight-character
        // name is then taken.
        QTest::newRow("nine characters refused and kept, eight taken")
            << QStringList{u"alice"_s} << Answers{u"abcdefghi"_s, u"abcdefgh"_s, u"Ann Other"_s, u"pw 1"_s, u"pw 1"_s}
            << QStringList{askName(), error(u"A user name has at most 8 characters; this one has 9."_s),
                           askName(u"abcdefghi"_s), askRealName(), askPassword(), askVerify()}
            << u"abcdefgh"_s << u"Ann Other"_s << u"pw 1"_s << QStringList{u"abcdefgh"_s, u"alice"_s};
        // "taken" is decided with case counted, so "Bob" can join "bob". An empty real name is
        // accepted and the list comes back sorted as alice, Bob, bob.
        QTest::newRow("taken name, then one that differs in case")
            << QStringList{u"alice"_s, u"bob"_s} << Answers{u"bob"_s, u"Bob"_s, QString(), u"pw"_s, u"pw"_s}
            << QStringList{askName(), error(u"That username is already taken."_s), askName(u"bob"_s), askRealName(),
                           askPassword(), askVerify()}
            << u"Bob"_s << QString() << u"pw"_s << QStringList{u"alice"_s, u"Bob"_s, u"bob"_s};
        // The password and its verification are always asked as a pair, and both checks run on
        // each pair. "abc" with an empty verification draws the mismatch error and the
        // empty-password error, "x"/"y" only the mismatch, and two empty answers only the empty
        // error.
        QTest::newRow("first account; mismatch and empty password in one pass")
            << QStringList() << Answers{u"carol"_s, u"Carol C"_s, u"abc"_s, QString(), u"x"_s, u"y"_s, QString(), QString(), u"pw"_s, u"pw"_s}
            << QStringList{askName(), askRealName(),
                           askPassword(), askVerify(), error(u"Passwords do not match, please re-enter."_s),
                           error(u"You must enter a password."_s),
                           askPassword(), askVerify(), error(u"Passwords do not match, please re-enter."_s),
                           askPassword(), askVerify(), error(u"You must enter a password."_s),
                           askPassword(), askVerify()}
            << u"carol"_s << u"Carol C"_s << u"pw"_s << QStringList{u"carol"_s};
        // An empty name, or Cancel at the name, ends the dialogue after the first box with nothing
        // made.
        QTest::newRow("empty name stops") << QStringList{u"alice"_s} << Answers{QString()}
                                          << QStringList{askName()} << QString() << QString() << QString()
                                          << QStringList{u"alice"_s};
        QTest::newRow("cancel at the name stops") << QStringList() << Answers{std::nullopt}
                                                  << QStringList{askName()} << QString() << QString()
                                                  << QString() << QStringList();
        // Cancel at the verification ends the dialogue after the password was given, still with
        // nothing written.
        QTest::newRow("cancel at the verification stops")
            << QStringList{u"alice"_s} << Answers{u"dave"_s, u"Dave"_s, u"pw"_s, std::nullopt}
            << QStringList{askName(), askRealName(), askPassword(), askVerify()} << QString() << QString()
            << QString() << QStringList{u"alice"_s};
    }
    void create()
    {
        QFETCH(QStringList, existing);
        QFETCH(Answers, inputs);
        QFETCH(QStringList, dialogue);
        QFETCH(QString, created);
        QFETCH(QString, realName);
        QFETCH(QString, password);
        QFETCH(QStringList, listed);
        const QByteArray before = makeUsers(existing);
        const QStringList folderBefore = usersFolder();
        openForm();
        script(inputs);
        // Image3 starts the creation dialogue in these tests.
        clickControl(m_form.get(), "Image3");

        QCOMPARE(dialogLog(*m_env->doubles.dialogs), dialogue);
        // Every scripted answer must have been asked for; an unused answer means a box was
        // skipped.
        QVERIFY(m_env->doubles.dialogs->inputs.isEmpty());
        QCOMPARE(listedUsers(m_form.get()), listed);
        // After the dialogue, whether it succeeds or not, no user in the list is selected.
        QVERIFY(control<RecordList>(m_form.get(), "Users")->selectionModel()->selectedIndexes().isEmpty());
        if (created.isEmpty()) {
            // When nothing is made, user.dat exists only if accounts already did, its bytes and
            // the USERS tree are unchanged, and no empty registry is left behind.
            QCOMPARE(QFile::exists(m_env->path(u"user.dat"_s)), !existing.isEmpty());
            QCOMPARE(m_env->read(u"user.dat"_s), before);
            QCOMPARE(usersFolder(), folderBefore);
            return;
        }

        // One record appended after the others, which stay as they were.
        const QByteArray after = m_env->read(u"user.dat"_s);
        // The earlier bytes must be the unchanged start of the new registry, followed by exactly
        // one line.
        QVERIFY(after.startsWith(before));
        const QList<QByteArray> added = linesOf(after.mid(before.size()));
        QCOMPARE(added.size(), 1);
        const Record r = parsedLine(added.first());
        QCOMPARE(r.size(), kUserFields);
        QCOMPARE(DecryptField(r.at(UserField::Name).text), created);
        QCOMPARE(DecryptField(r.at(UserField::RealName).text), realName);
        QCOMPARE(DecryptField(r.at(UserField::Date).text), u"07-04-2025"_s);
        QCOMPARE(DecryptField(r.at(UserField::Time).text), u"13:14:15"_s);
        // The password field must decipher to a hash, the right password must match it, and the
        // same password with "!" added must not.
        const QByteArray stored = r.at(UserField::Password).text;
        QVERIFY(isPasswordHash(DecryptField(stored)));
        QVERIFY(checkPasswordField(stored, password).matches);
        QVERIFY(!checkPasswordField(stored, password + u'!').matches);

        // The folder holds the six template copies, byte for byte.
        const QStringList copies{u"address.dat"_s, u"config.dat"_s, u"logbook.dat"_s,
                                 u"memo.dat"_s,    u"title.dat"_s,  u"todo.dat"_s};
        QCOMPARE(tree(m_env->path(u"USERS/"_s + created)), copies);
        for (const auto& [from, to] : QList<std::pair<QString, QString>>{
                 {u"title.def"_s, u"title.dat"_s}, {u"memo.def"_s, u"memo.dat"_s},
                 {u"address.def"_s, u"address.dat"_s}, {u"todo.def"_s, u"todo.dat"_s},
                 {u"logbook.def"_s, u"logbook.dat"_s}, {u"conf.def"_s, u"config.dat"_s}})
            QCOMPARE(m_env->read(u"USERS/%1/%2"_s.arg(created, to)), templateBytes(from));
        // Private to the user: nobody else on the machine reads them.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
                                                | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // No group or other permission bit may be set on the new folder or on any copy. When this
        // creation made user.dat, the same holds for it.
        QCOMPARE(QFileInfo(m_env->path(u"USERS/"_s + created)).permissions() & others, QFileDevice::Permissions());
        for (const QString& copy : copies)
            QCOMPARE(QFileInfo(m_env->path(u"USERS/%1/%2"_s.arg(created, copy))).permissions() & others,
                     QFileDevice::Permissions());
        if (existing.isEmpty())
            QCOMPARE(QFileInfo(m_env->path(u"user.dat"_s)).permissions() & others, QFileDevice::Permissions());
    }

    void userNamesThatNameAFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        const QString chars = u"A user name cannot hold any of the characters / \\ : * ? \" < > |"_s;
        const QString dots = u"A user name cannot be \".\" or \"..\"."_s;
        const QString blanks = u"A user name cannot begin or end with a blank."_s;
        const QString controls = u"A user name cannot hold control characters such as tabs."_s;
        const QString high = u"A user name can hold only plain characters (codes up to 127): no accented letters or other special signs."_s;
        QTest::newRow("parent folder") << u"../evil"_s << chars;
        QTest::newRow("slash") << u"a/b"_s << chars;
        QTest::newRow("backslash") << u"a\\b"_s << chars;
        QTest::newRow("colon") << u"c:x"_s << chars;
        QTest::newRow("star") << u"x*"_s << chars;
        QTest::newRow("question mark") << u"q?"_s << chars;
        QTest::newRow("double quote") << u"\"q\""_s << chars;
        QTest::newRow("angle brackets") << u"<a>"_s << chars;
        QTest::newRow("bar") << u"a|b"_s << chars;
        QTest::newRow("dot") << u"."_s << dots;
        QTest::newRow("dot dot") << u".."_s << dots;
        QTest::newRow("leading blank") << u" lead"_s << blanks;
        QTest::newRow("trailing blank") << u"trail "_s << blanks;
        QTest::newRow("only a blank") << u" "_s << blanks;
        QTest::newRow("tab") << u"a\tb"_s << controls;
        QTest::newRow("delete character") << u"a\x7F"_s << controls;
        QTest::newRow("accented letter") << u"caf\u00E9"_s << high;
        QTest::newRow("no 8-bit code") << u"a\u4E2D"_s << high;
        QTest::newRow("the removal's temporary file")
            << u"User.tmp"_s
            << u"\"User.tmp\" is a name the program uses for its own files. Please choose another user name."_s;
        // A new account's folder is built under a name with a leading dot.
        QTest::newRow("leading dot") << u".hidden"_s << u"A user name cannot begin with a dot."_s;
        QTest::newRow("another's build name") << u".a.new"_s << u"A user name cannot begin with a dot."_s;
        QTest::newRow("inner dot is fine") << u"a.b"_s << QString();
        QTest::newRow("inner blank is fine") << u"a b"_s << QString();
        QTest::newRow("signs are fine") << u"x-y_z.1"_s << QString();
    }
    void userNamesThatNameAFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, refusal);
        // A folder "evil" next to the test folder would be where "../evil" points; it must never
        // appear.
        const QString outside = QFileInfo(m_env->dir.path()).dir().filePath(u"evil"_s);
        QVERIFY(!QFile::exists(outside));
        const QStringList before = tree(m_env->dir.path());
        openForm();
        // After a refusal the name box is asked again. The empty second answer then ends the
        // dialogue there, which gives the three-line log below.
        script({name, QString(), u"pw"_s, u"pw"_s});
        clickControl(m_form.get(), "Image3");

        if (!refusal.isEmpty()) {
            QCOMPARE(dialogLog(*m_env->doubles.dialogs), (QStringList{askName(), error(refusal), askName(name)}));
            QCOMPARE(tree(m_env->dir.path()), before);
            QVERIFY(!QFile::exists(outside));
            return;
        }
        QCOMPARE(m_env->doubles.dialogs->messageTexts(), QStringList());
        QCOMPARE(listedUsers(m_form.get()), QStringList{name});
        // An accepted name gets its folder with the six template copies and shows no message.
        QCOMPARE(tree(m_env->path(u"USERS/"_s + name)).size(), 6);
    }

    void halfMadeAccountIsTakenBack_data()
    {
        QTest::addColumn<QStringList>("existing");
        // "folder" places a folder "newbie" with a file in USERS, a template's name deletes that
        // template from USERS, and "registry" points the registry below a regular file.
        QTest::addColumn<QString>("failure"); // "folder", a template's name, or "registry"
        QTest::addColumn<QString>("message");
        QTest::newRow("a folder of that name exists")
            << QStringList{u"alice"_s} << u"folder"_s
            << u"The account \"newbie\" was not created. A folder named \"newbie\" already exists in USERS."_s;
        QTest::newRow("a template is missing")
            << QStringList{u"alice"_s, u"bob"_s} << u"todo.def"_s
            << u"The account \"newbie\" was not created. The template \"todo.def\" is missing or cannot be read."_s;
        QTest::newRow("the last template is missing, first account")
            << QStringList() << u"conf.def"_s
            << u"The account \"newbie\" was not created. The template \"conf.def\" is missing or cannot be read."_s;
        QTest::newRow("the registry cannot be written")
            << QStringList{u"alice"_s} << u"registry"_s
            << u"The account \"newbie\" was not created. Cannot open user.dat: "_s;
    }
    void halfMadeAccountIsTakenBack()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, failure);
        QFETCH(QString, message);
        const QByteArray before = makeUsers(existing);
        if (failure == u"folder"_s) {
            QVERIFY(QDir().mkpath(m_env->path(u"USERS/newbie"_s)));
            m_env->write(u"USERS/newbie/keep.txt"_s, "mine"_ba);
        } else if (failure != u"registry"_s) {
            QVERIFY(QFile::remove(m_env->path(u"USERS/"_s + failure)));
        }
        const QStringList folderBefore = usersFolder();
        openForm();
        if (failure == u"registry"_s) {
            // Set after the form is open, so the existing accounts are listed first and the
            // creation's write meets a path below a regular file.
            Installation where = installation();
            where.registryFile = m_env->path(u"zarn.set/user.dat"_s); // below a regular file
            setInstallation(where);
        }
        script({u"newbie"_s, u"New Bie"_s, u"pw"_s, u"pw"_s});
        clickControl(m_form.get(), "Image3");

        const QStringList messages = m_env->doubles.dialogs->messageTexts();
        QCOMPARE(messages.size(), 1);
        // Only the start of the text is compared, because the registry message ends with the
        // system's own error text.
        QVERIFY2(messages.first().startsWith(message), qPrintable(messages.first()));
        QCOMPARE(m_env->doubles.dialogs->calls.last().title, u"Error"_s);
        QCOMPARE(m_env->doubles.dialogs->calls.last().style, 16);
        // Whatever failed, the registry, the USERS tree (including a folder "newbie" that already
        // existed, with its file) and the list stay as before.
        QCOMPARE(QFile::exists(m_env->path(u"user.dat"_s)), !existing.isEmpty());
        QCOMPARE(m_env->read(u"user.dat"_s), before);
        QCOMPARE(usersFolder(), folderBefore);
        QCOMPARE(listedUsers(m_form.get()), existing);
    }

    // A new account's folder is built as ".<name>.new" and renamed into
    // place; what a creation cut short left there goes. A folder of that
    // name that belongs to an account (an older version allowed a leading
    // dot) is never taken: the creation is refused and changes nothing.
    void theBuildFolderIsNeverAnAccounts_data()
    {
        // True: an account named ".a.new" exists, which is the build name of the account "a".
        // False: a folder of that name is left with a ".creating" file in it.
        QTest::addColumn<bool>("anAccount"); // else a leftover of a creation cut short
        QTest::newRow("an account's folder") << true;
        QTest::newRow("a creation's leftover") << false;
    }
    void theBuildFolderIsNeverAnAccounts()
    {
        QFETCH(bool, anAccount);
        // bob in the leftover case keeps the registry non-empty, so the list can be compared after
        // "a" is added.
        const QByteArray before = makeUsers(anAccount ? QStringList{u".a.new"_s} : QStringList{u"bob"_s});
        if (anAccount)
            m_env->write(u"USERS/.a.new/memo.dat"_s, testing::kMemoPlaceholder + testing::memoLine(u"Mine"_s, u"keep"_s));
        else if (QDir().mkpath(m_env->path(u"USERS/.a.new"_s)))
            m_env->write(u"USERS/.a.new/.creating"_s, QByteArray()); // as a killed creation leaves it
        const QStringList folderBefore = tree(m_env->path(u"USERS/.a.new"_s));
        const QByteArray memo = m_env->read(u"USERS/.a.new/memo.dat"_s);
        openForm();
        script({u"a"_s, u"Ann"_s, u"pw"_s, u"pw"_s});
        clickControl(m_form.get(), "Image3");

        // The account's folder must keep every entry and its memo bytes, and no folder "a" may be
        // made.
        if (anAccount) {
            QCOMPARE(m_env->doubles.dialogs->messageTexts(),
                     QStringList{u"The account \"a\" was not created. The folder \".a.new\" in USERS, where it would be built, "
                                 "belongs to the account \".a.new\"."_s});
            QCOMPARE(m_env->read(u"user.dat"_s), before);
            QCOMPARE(tree(m_env->path(u"USERS/.a.new"_s)), folderBefore);
            QCOMPARE(m_env->read(u"USERS/.a.new/memo.dat"_s), memo);
            QVERIFY(!QFile::exists(m_env->path(u"USERS/a"_s)));
            return;
        }
        // The leftover is removed without a message and "a" is built with its six copies.
        QCOMPARE(m_env->doubles.dialogs->messageTexts(), QStringList());
        QVERIFY(!QFile::exists(m_env->path(u"USERS/.a.new"_s)));
        QCOMPARE(tree(m_env->path(u"USERS/a"_s)).size(), 6);
        QCOMPARE(listedUsers(m_form.get()), (QStringList{u"a"_s, u"bob"_s}));
    }

    void removal_data()
    {
        // select chooses whether bob is clicked before removal. inputs answers the superuser
        // prompt and answers the confirmation.
        QTest::addColumn<bool>("select");
        QTest::addColumn<Answers>("inputs");
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("dialogue");
        QTest::addColumn<bool>("removed");
        const QString question = u"Delete Confirmation! Are you sure you wish to delete the user bob? [36]"_s;
        // With no user selected, no box is shown at all and the scripted answers stay unused.
        QTest::newRow("nothing selected") << false << Answers{kSuperuser} << QList<int>{MsgAnswer::Yes}
                                          << QStringList() << false;
        // The superuser password is compared with case counted. Cancel is treated as an empty
        // password and draws the same error. Either way no confirmation is asked.
        QTest::newRow("wrong superuser password") << true << Answers{u"root pw 1"_s} << QList<int>{MsgAnswer::Yes}
                                                  << QStringList{askSuperuser(), error(u"Sorry, wrong password"_s)}
                                                  << false;
        QTest::newRow("cancel is the empty answer") << true << Answers{std::nullopt} << QList<int>{MsgAnswer::Yes}
                                                    << QStringList{askSuperuser(), error(u"Sorry, wrong password"_s)}
                                                    << false;
        // The superuser prompt always comes before the confirmation. Only Yes removes anything.
        QTest::newRow("No") << true << Answers{kSuperuser} << QList<int>{MsgAnswer::No}
                            << QStringList{askSuperuser(), question} << false;
        QTest::newRow("Yes") << true << Answers{kSuperuser} << QList<int>{MsgAnswer::Yes}
                             << QStringList{askSuperuser(), question} << true;
    }
    void removal()
    {
        QFETCH(bool, select);
        QFETCH(Answers, inputs);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, dialogue);
        QFETCH(bool, removed);
        const QList<QByteArray> lines = linesOf(makeUsers({u"alice"_s, u"bob"_s, u"carol"_s}));
        // Left over by an interrupted rewrite, and a folder of the user's own.
        m_env->write(u"USERS/bob/memo.tmp"_s, "\"half\"\r\n"_ba);
        QVERIFY(QDir().mkpath(m_env->path(u"USERS/bob/extra"_s)));
        m_env->write(u"USERS/bob/extra/note.txt"_s, "x"_ba);
        const QStringList before = tree(m_env->dir.path());
        openForm();
        if (select)
            QVERIFY(clickUser(m_form.get(), u"bob"_s));
        script(inputs, answers);
        // Image4 starts the removal dialogue.
        clickControl(m_form.get(), "Image4");

        QCOMPARE(dialogLog(*m_env->doubles.dialogs), dialogue);
        if (!removed) {
            QCOMPARE(tree(m_env->dir.path()), before);
            QCOMPARE(listedUsers(m_form.get()), (QStringList{u"alice"_s, u"bob"_s, u"carol"_s}));
            return;
        }
        // Only bob's line is dropped; alice's and carol's stay in order and unchanged.
        QCOMPARE(m_env->read(u"user.dat"_s), lines.at(0) + lines.at(2));
        // Keeps every entry that does not begin with USERS/bob, including the folder itself, so
        // what remains must be everything else unchanged.
        QStringList expected = before.filter(QRegularExpression(u"^(?!USERS/bob)"_s));
        QCOMPARE(tree(m_env->dir.path()), expected);
        QCOMPARE(listedUsers(m_form.get()), (QStringList{u"alice"_s, u"carol"_s}));
    }

    void removalIsAllOrNothing()
    {
        makeUsers({u"alice"_s, u"bob"_s});
        m_env->write(u"USERS/bob/memo.tmp"_s, "\"half\"\r\n"_ba);
        // The registry's rewrite cannot make its temporary file.
        QVERIFY(QDir().mkpath(m_env->path(u"USERS/user.tmp"_s)));
        const QStringList before = tree(m_env->dir.path());
        openForm();
        QVERIFY(clickUser(m_form.get(), u"bob"_s));
        script({kSuperuser}, {MsgAnswer::Yes});
        clickControl(m_form.get(), "Image4");

        const QStringList log = dialogLog(*m_env->doubles.dialogs);
        // The superuser prompt, the confirmation, then the error. The error's start is fixed and
        // its end carries the system message.
        QCOMPARE(log.size(), 3);
        QVERIFY2(log.last().startsWith(u"Error! The account \"bob\" was not removed: Cannot create user.tmp: "_s),
                 qPrintable(log.last()));
        QVERIFY(log.last().endsWith(u"[16]"_s));
        // The folder is back in its place with all it held; the record stays.
        QCOMPARE(tree(m_env->dir.path()), before);
        QCOMPARE(listedUsers(m_form.get()), (QStringList{u"alice"_s, u"bob"_s}));
    }

    void removalWaitsUntilNobodyIsSignedIn()
    {
        makeUsers({u"alice"_s, u"bob"_s});
        // A separate process that takes bob's account as a signed-in program would, and keeps it.
        AccountHolder other;
        QVERIFY(other.start(m_env->dir.path(), u"bob"_s));
        const QStringList before = tree(m_env->dir.path());
        const QString question = u"Delete Confirmation! Are you sure you wish to delete the user bob? [36]"_s;
        openForm();
        QVERIFY(clickUser(m_form.get(), u"bob"_s));
        script({kSuperuser}, {MsgAnswer::Yes});
        clickControl(m_form.get(), "Image4");
        // The hold is found only after the confirmation, and nothing is moved or removed.
        QCOMPARE(dialogLog(*m_env->doubles.dialogs), (QStringList{askSuperuser(), question, inUseMessage(u"bob"_s)}));
        QCOMPARE(tree(m_env->dir.path()), before);
        QCOMPARE(listedUsers(m_form.get()), (QStringList{u"alice"_s, u"bob"_s}));

        // Once that program is gone (even without letting go), the account
        // can be removed.
        other.crash();
        // Cleared so that the second log holds only the second attempt.
        m_env->doubles.dialogs->calls.clear();
        QVERIFY(clickUser(m_form.get(), u"bob"_s));
        script({kSuperuser}, {MsgAnswer::Yes});
        clickControl(m_form.get(), "Image4");
        QCOMPARE(dialogLog(*m_env->doubles.dialogs), (QStringList{askSuperuser(), question}));
        QVERIFY(!QFileInfo::exists(m_env->path(u"USERS/bob"_s)));
        QCOMPARE(listedUsers(m_form.get()), QStringList{u"alice"_s});
    }

    void aNameThatCannotNameAFolderLosesOnlyItsRecord_data()
    {
        // Written straight into "user.dat"; what its name would point at
        // holds someone's files.
        QTest::addColumn<QString>("name");
        // Paths are relative to the program folder. Each target is where the name would lead:
        // outside, USERS itself, or a folder with a colon.
        QTest::addColumn<QString>("target"); // below the program folder
        QTest::newRow("up and out") << u"../esc"_s << u"esc"_s;
        QTest::newRow("USERS itself") << u"."_s << u"USERS"_s;
        QTest::newRow("empty") << QString() << u"USERS"_s;
        QTest::newRow("a folder with a colon") << u"x:y"_s << u"USERS/x:y"_s;
    }
    void aNameThatCannotNameAFolderLosesOnlyItsRecord()
    {
        QFETCH(QString, name);
        QFETCH(QString, target);
        const QByteArray alice = makeUsers({u"alice"_s});
        // Written straight into the registry, since creation refuses these names.
        m_env->write(u"user.dat"_s, alice + userLine(name, u"pw"_s));
        QVERIFY(QDir().mkpath(m_env->path(target)));
        m_env->write(target + u"/keep.txt"_s, "mine"_ba);
        const QStringList before = tree(m_env->dir.path());
        openForm();
        // Chosen by record number, because an empty name cannot be found by its text.
        QVERIFY(chooseRecord(m_form.get(), 1));
        script({kSuperuser}, {MsgAnswer::Yes});
        clickControl(m_form.get(), "Image4");

        // The confirmation shows the name as written, and no error follows. The record goes, while
        // every file, including keep.txt at the target, stays.
        QCOMPARE(dialogLog(*m_env->doubles.dialogs),
                 (QStringList{askSuperuser(),
                              u"Delete Confirmation! Are you sure you wish to delete the user %1? [36]"_s.arg(name)}));
        QCOMPARE(m_env->read(u"user.dat"_s), alice);
        QCOMPARE(tree(m_env->dir.path()), before);
        QCOMPARE(listedUsers(m_form.get()), QStringList{u"alice"_s});
    }

    void removalNeedsAStoredSuperuserPassword_data()
    {
        // content is written to zarn.set when exists is true; otherwise zarn.set is deleted.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("cut short") << "\"Mabc"_ba << true;
        QTest::newRow("empty password") << "\"M\"\r\n"_ba << true;
    }
    void removalNeedsAStoredSuperuserPassword()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        makeUsers({u"alice"_s, u"bob"_s});
        if (exists)
            m_env->write(u"zarn.set"_s, content);
        else
            QVERIFY(QFile::remove(m_env->path(u"zarn.set"_s)));
        const QStringList before = tree(m_env->dir.path());
        openForm();
        QVERIFY(clickUser(m_form.get(), u"bob"_s));
        // The scripted answers are never used: the stored password is checked before any prompt,
        // so the log holds only the error.
        script({kSuperuser, QString()}, {MsgAnswer::Yes});
        clickControl(m_form.get(), "Image4");

        QCOMPARE(dialogLog(*m_env->doubles.dialogs),
                 QStringList{error(u"The superuser password cannot be read from \"zarn.set\", so no account can be removed."_s)});
        QCOMPARE(tree(m_env->dir.path()), before);
    }

    void linksAreNeverFollowed_data()
    {
        // True replaces bob's folder with a link to the outside folder; false puts such a link
        // inside bob's folder.
        QTest::addColumn<bool>("folderIsLink");
        QTest::newRow("the user's folder is a link") << true;
        QTest::newRow("a link inside the user's folder") << false;
    }
    void linksAreNeverFollowed()
    {
        QFETCH(bool, folderIsLink);
        QTemporaryDir elsewhere;
        QVERIFY(elsewhere.isValid());
        for (const char* name : {"memo.dat", "keep.txt"}) {
            QFile f(elsewhere.filePath(QLatin1String(name)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("precious");
        }
        const QStringList outside = tree(elsewhere.path());
        const QByteArray lines = makeUsers({u"alice"_s, u"bob"_s});
        if (folderIsLink) {
            QVERIFY(QDir(m_env->path(u"USERS/bob"_s)).removeRecursively());
            QVERIFY(QFile::link(elsewhere.path(), m_env->path(u"USERS/bob"_s)));
        } else {
            QVERIFY(QFile::link(elsewhere.path(), m_env->path(u"USERS/bob/escape"_s)));
        }
        const QStringList before = tree(m_env->dir.path());
        openForm();
        QVERIFY(clickUser(m_form.get(), u"bob"_s));
        script({kSuperuser}, {MsgAnswer::Yes});
        clickControl(m_form.get(), "Image4");

        // The outside folder's contents stay as they were in both cases.
        QCOMPARE(tree(elsewhere.path()), outside);
        if (folderIsLink) {
            // A folder that is a link is refused, and the registry and tree are unchanged.
            QCOMPARE(m_env->doubles.dialogs->messageTexts().last(),
                     u"\"bob\" in USERS is a link, not the user's own folder. Nothing was removed."_s);
            QCOMPARE(tree(m_env->dir.path()), before);
            QCOMPARE(m_env->read(u"user.dat"_s), lines);
        } else {
            // A link inside the folder is removed as an entry, without entering it. The account
            // goes with only the confirmation shown.
            QCOMPARE(m_env->doubles.dialogs->messageTexts().size(), 1); // the question
            QVERIFY(!QFileInfo::exists(m_env->path(u"USERS/bob"_s)));
            QCOMPARE(listedUsers(m_form.get()), QStringList{u"alice"_s});
        }
    }

    void legacySuperuserPasswordIsUpgraded()
    {
        // The fixture's zarn.set and user.dat are in their older form. The superuser password is
        // "overseer".
        m_env->copyFixture(u"legacy-install"_s);
        const QList<QByteArray> lines = linesOf(m_env->read(u"user.dat"_s));
        openForm();
        QVERIFY(clickUser(m_form.get(), u"alice"_s));
        script({u"overseer"_s}, {MsgAnswer::Yes});
        clickControl(m_form.get(), "Image4");

        QCOMPARE(dialogLog(*m_env->doubles.dialogs),
                 (QStringList{askSuperuser(),
                              u"Delete Confirmation! Are you sure you wish to delete the user alice? [36]"_s}));
        // The registry keeps its first and third lines and drops alice's, which is the second.
        QCOMPARE(m_env->read(u"user.dat"_s), lines.at(0) + lines.at(2));
        QVERIFY(!QFileInfo::exists(m_env->path(u"USERS/alice"_s)));
        QCOMPARE(listedUsers(m_form.get()), (QStringList{u"bob"_s, u"Carol"_s}));
        // After a successful check the stored superuser password has become a hash that matches
        // "overseer" with case counted.
        const auto stored = readFirstField(m_env->path(u"zarn.set"_s));
        QVERIFY(stored);
        QVERIFY(isPasswordHash(DecryptField(*stored)));
        QVERIFY(checkPasswordField(*stored, u"overseer"_s).matches);
        QVERIFY(!checkPasswordField(*stored, u"Overseer"_s).matches);
    }
};

QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"
