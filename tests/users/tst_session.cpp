// The sign-in service and the session it makes, without any window: what a
// sign-in hands over, how each end lets go, and that a refused sign-in
// leaves nothing behind.

#include "LoginKit.h"

#include "app/Services.h"
#include "store/FileAccess.h"
#include "store/Protection.h"
#include "store/Sealing.h"
#include "users/AccountLock.h"
#include "users/SignIn.h"
#include "users/SignInThrottle.h"

#include <QFile>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

// Drives the sign-in service directly, with no form: door() builds a SignIn from the installation
// and the platform's random source and clock, and watch() hands it two callbacks that log into
// m_watch the folder it read and its end. init() writes five accounts to user.dat, gives three of
// them folders, protects and locks the "sealed" folder and makes "link" a link to bob's folder, so
// that each refusal row has an account to hit. The tests check the Session a sign-in hands over,
// the order of its signals against the account lock and the key, what a refused sign-in may leave
// behind, and the notice about failed tries. The metatype declarations let SessionEnd and
// SignInProblem serve as data columns.
Q_DECLARE_METATYPE(zarn::SignInProblem)
Q_DECLARE_METATYPE(zarn::SessionEnd)

namespace zarn {

using namespace testing;

class TestSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Log of the watch callbacks in the order they ran, cleared in init() so each row starts
    // empty.
    QStringList m_watch;

    // A fresh SignIn on each call, so no state carries from one call to the next except what it
    // stores on disk.
    SignIn door() const { return SignIn(installation(), *platform().random, *platform().clock); }
    // First callback: the sign-in began reading a folder, logged relative to the env's root, e.g.
    // "read USERS/bob". Second: the sign-in ended, logged as "ended".
    SignInWatch watch()
    {
        return {[this](const QString& folder) { m_watch.append(u"read "_s + QDir(m_env->dir.path()).relativeFilePath(folder)); },
                [this] { m_watch.append(u"ended"_s); }};
    }
    // Whether another program could take the account now.
    static bool isFree(const QString& name)
    {
        // Succeeds only if nobody, including this test's own session, holds the account.
        AccountLock other(installation().usersPath, name);
        return other.acquire().ok();
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_watch.clear();
        // Five accounts: bob (with a real name), eve, "a/b" (which cannot name a folder), link and
        // sealed. "a/b" and link get no folder of their own from addUser.
        m_env->write(u"user.dat"_s, userLine(u"bob"_s, u"pw"_s, u"Bob Builder"_s)
                                        + userLine(u"eve"_s, u"pw"_s) + userLine(u"a/b"_s, u"pw"_s)
                                        + userLine(u"link"_s, u"pw"_s) + userLine(u"sealed"_s, u"pw"_s));
        m_env->addUser(u"bob"_s);
        m_env->addUser(u"eve"_s);
        m_env->addUser(u"sealed"_s);
        // The sealed account's data is protected with its password and locked, so only a sign-in
        // that opens the key can read it.
        QVERIFY(protectFolder(m_env->path(u"USERS/sealed"_s), u"pw"_s).ok());
        lockFolder(m_env->path(u"USERS/sealed"_s));
        // USERS/link is a link to bob's folder, the case the service refuses as FolderElsewhere.
        QVERIFY(QFile::link(m_env->path(u"USERS/bob"_s), m_env->path(u"USERS/link"_s)));
    }
    void cleanup() { m_env.reset(); }

    void aSignInHandsOverTheUserAndHoldsTheAccount()
    {
        // The watch's first callback runs as the folder is read; the session itself keeps the
        // watch's end for the console.
        SignInResult result = door().signIn(u"bob"_s, u"pw"_s, watch());
        QVERIFY(result.session);
        const Session& session = *result.session;
        QCOMPARE(session.userName(), u"bob"_s);
        QCOMPARE(session.realName(), u"Bob Builder"_s);
        // The session's files point into the account's own folder: bob's folder and memo.dat
        // inside it.
        QCOMPARE(session.files().folder, m_env->path(u"USERS/bob"_s));
        QCOMPARE(session.files().memo, m_env->path(u"USERS/bob/memo.dat"_s));
        QVERIFY(result.notices.isEmpty());
        // The session holds the account lock as long as it lives.
        QVERIFY(!isFree(u"bob"_s));
        // The console ends the watch once it has taken the read.
        QCOMPARE(m_watch, QStringList{u"read USERS/bob"_s});
        // The stamp of this sign-in is in "user.dat".
        const QList<Record> users = UserRegistry(installation()).read().records;
        QCOMPARE(DecryptField(users.at(findUser(users, u"bob"_s)).at(UserField::Date).text),
                 platform().clock->dateText());
    }

    // One row per way a session can end; each must run the same sequence.
    void everyEndLetsGoInOneOrder_data()
    {
        QTest::addColumn<SessionEnd>("reason");
        QTest::newRow("log off") << SessionEnd::LogOff;
        QTest::newRow("idle") << SessionEnd::Idle;
        QTest::newRow("exit") << SessionEnd::Exit;
    }
    void everyEndLetsGoInOneOrder()
    {
        QFETCH(SessionEnd, reason);
        // Signed in without a watch; the sealed account's key is opened by the password "pw".
        SignInResult result = door().signIn(u"sealed"_s, u"pw"_s);
        QVERIFY(result.session);
        Session& session = *result.session;
        const QString folder = session.files().folder;
        QVERIFY(isUnlocked(folder));
        QStringList seen;
        connect(&session, &Session::started, this, [&] { seen << u"started"_s; });
        connect(&session, &Session::ending, this, [&](SessionEnd why) {
            // Listeners finish their work while the account and the key are
            // still held.
            seen << u"ending %1 %2 %3"_s.arg(why == reason).arg(isFree(u"sealed"_s)).arg(isUnlocked(folder));
        });
        connect(&session, &Session::ended, this, [&](SessionEnd why) {
            seen << u"ended %1 %2 %3"_s.arg(why == reason).arg(isFree(u"sealed"_s)).arg(isUnlocked(folder));
        });
        // start() and end() are each called twice to show that the second call emits nothing.
        session.start();
        session.start();
        session.end(reason);
        session.end(reason);
        // Each flag prints as 1 or 0. "ending 1 0 1": right reason, account still held, key still
        // open. "ended 1 1 0": right reason, account free, key forgotten.
        QCOMPARE(seen, (QStringList{u"started"_s, u"ending 1 0 1"_s, u"ended 1 1 0"_s}));
        QVERIFY(session.hasEnded());
    }

    void aRefusedSignInLeavesNothingBehind_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<SignInProblem>("problem");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("watched");
        // A wrong password still reads bob's folder before it is refused, then the watch ends.
        const QStringList bob{u"read USERS/bob"_s, u"ended"_s};
        QTest::newRow("wrong password") << u"bob"_s << u"nope"_s << SignInProblem::WrongPassword << u"Oops"_s << bob;
        // An unknown name is refused with the same problem and title as a wrong password, but no
        // folder is read.
        QTest::newRow("no such user") << u"zed"_s << u"pw"_s << SignInProblem::WrongPassword << u"Oops"_s
                                      << QStringList{u"ended"_s};
        // "a/b" is refused before any folder read.
        QTest::newRow("name cannot name a folder")
            << u"a/b"_s << u"pw"_s << SignInProblem::BadName << u"Error"_s << QStringList{u"ended"_s};
        // The link is read and then refused as lying elsewhere.
        QTest::newRow("folder is a link") << u"link"_s << u"pw"_s << SignInProblem::FolderElsewhere << u"Error"_s
                                          << QStringList{u"read USERS/link"_s, u"ended"_s};
        // eve's lock is taken by the test body before the sign-in, so she counts as in use.
        QTest::newRow("in use") << u"eve"_s << u"pw"_s << SignInProblem::InUse << u"Error"_s
                                << QStringList{u"read USERS/eve"_s, u"ended"_s};
        // The row's key file is cut to 10 bytes by the test body, so the right password no longer
        // opens the data.
        QTest::newRow("protected data does not open")
            << u"sealed"_s << u"pw"_s << SignInProblem::Locked << u"Error"_s
            << QStringList{u"read USERS/sealed"_s, u"ended"_s};
        // With the registry unreadable, neither watch callback runs.
        QTest::newRow("registry unreadable") << u"bob"_s << u"pw"_s << SignInProblem::UnreadableRegistry
                                             << u"Error"_s << QStringList();
    }
    void aRefusedSignInLeavesNothingBehind()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(SignInProblem, problem);
        QFETCH(QString, title);
        QFETCH(QStringList, watched);
        // Only the in-use row fills this; it is released below before the account is checked for
        // being free.
        std::unique_ptr<AccountLock> elsewhere;
        if (problem == SignInProblem::InUse) {
            // Another program holds the account.
            elsewhere = std::make_unique<AccountLock>(installation().usersPath, name);
            QVERIFY(elsewhere->acquire().ok());
        }
        if (problem == SignInProblem::Locked)
            QVERIFY(QFile::resize(m_env->path(u"USERS/sealed/"_s + QString::fromLatin1(sealing::kKeyFileName)), 10));
        if (problem == SignInProblem::UnreadableRegistry) {
            QVERIFY(QFile::remove(m_env->path(u"user.dat"_s)));
            // A folder in place of user.dat makes the registry unreadable.
            QVERIFY(QDir().mkpath(m_env->path(u"user.dat"_s)));
        }
        // Left empty when user.dat is not a file, which turns the registry comparison below off.
        const QByteArray registryBefore = QFileInfo(m_env->path(u"user.dat"_s)).isFile()
                                              ? m_env->read(u"user.dat"_s) : QByteArray();

        const SignInResult result = door().signIn(name, password, watch());
        QVERIFY(!result.session);
        QCOMPARE(result.problem, problem);
        QCOMPARE(result.refusal.title, title);
        QVERIFY(!result.refusal.text.isEmpty());
        QCOMPARE(m_watch, watched);
        // No hold, no key, no stamp.
        elsewhere.reset();
        // The unreadable-registry and bad-name rows skip this check; every other row must leave
        // the account free and its folder locked.
        if (problem != SignInProblem::UnreadableRegistry && problem != SignInProblem::BadName) {
            QVERIFY(isFree(name));
            QVERIFY(!isUnlocked(installation().userFolder(name)));
        }
        // Wrong-password rows are left out of this comparison; failed tries are counted and
        // reported at the next sign-in, as the last test shows.
        if (!registryBefore.isEmpty() && problem != SignInProblem::WrongPassword)
            QCOMPARE(m_env->read(u"user.dat"_s), registryBefore);
    }

    void wrongPasswordsAreCountedAndThenSaid()
    {
        // Two refused tries; the service notes them.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(door().signIn(u"bob"_s, u"nope"_s).problem, SignInProblem::WrongPassword);
        SignInResult result = door().signIn(u"bob"_s, u"pw"_s);
        QVERIFY(result.session);
        // The next right sign-in carries one notice about them, e.g. text containing "2 times",
        // and it is not critical.
        QCOMPARE(result.notices.size(), 1);
        QCOMPARE(result.notices.first().title, u"Failed sign-in tries"_s);
        QVERIFY(result.notices.first().text.contains(u"2 times"_s));
        QVERIFY(!result.notices.first().critical);
    }
};

} // namespace zarn

QTEST_MAIN(zarn::TestSession)
#include "tst_session.moc"
