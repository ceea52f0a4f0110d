// Throttled sign-in: five free wrong passwords per name, then a wait that
// doubles with each further wrong one up to five minutes, enforced before
// the password is looked at and kept across restarts; and the report of
// the failed tries at the next successful sign-in.

#include "LoginKit.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "users/SignInThrottle.h"

#include <QLineEdit>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using namespace zarn::testing;

namespace {

const QDateTime kStart(QDate(2025, 3, 9), QTime(22, 15, 0));

QString invalid() { return u"Oops! Invalid Password! [16]"_s; }
QString waitFor(const QString& name, const QString& span)
{
    return u"Too many wrong passwords for \"%1\". Please wait %2 before the next try."_s.arg(name, span);
}
QString invalidThenWait(const QString& name, const QString& span)
{
    return u"Oops! Invalid Password!\n\n%1 [16]"_s.arg(waitFor(name, span));
}
QString refused(const QString& name, const QString& span) { return u"Oops! %1 [16]"_s.arg(waitFor(name, span)); }

} // namespace

class TestThrottle final : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Login> m_form;
    int m_signIns = 0;

    // A program started anew over the same folder: a fresh form.
    void restart()
    {
        m_form = std::make_unique<Login>();
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    }
    void at(const QDateTime& time) { m_env->doubles.clock->time = time; }
    void later(qint64 seconds) { at(m_env->doubles.clock->time.addSecs(seconds)); }

    // One try: the dialogue it caused, and whether it signed in.
    QStringList attempt(const QString& name, const QString& password, bool* signedIn = nullptr)
    {
        const int before = m_signIns;
        const qsizetype asked = m_env->doubles.dialogs->calls.size();
        if (!clickUser(m_form.get(), name))
            qFatal("no such user");
        control<QLineEdit>(m_form.get(), "E_Passwd")->setText(password);
        clickControl(m_form.get(), "B_OK");
        if (signedIn)
            *signedIn = m_signIns > before;
        if (m_signIns > before) {
            signedInUser().clear();
            dropSession();
            restart();
        }
        return dialogLog(*m_env->doubles.dialogs).mid(asked);
    }
    SignInThrottle throttle() const { return SignInThrottle(m_env->dir.path(), m_env->path(u"USERS"_s)); }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_signIns = 0;
        sessionHooks() = SessionHooks();
        sessionHooks().showConsole = [this] { ++m_signIns; };
        sessionHooks().endProgram = [] {};
        m_env->write(u"user.dat"_s, userLine(u"alice"_s, u"right"_s) + userLine(u"bob"_s, u"bobs"_s));
        m_env->addUser(u"alice"_s);
        m_env->addUser(u"bob"_s);
        at(kStart);
        restart();
    }
    void cleanup()
    {
        m_form.reset();
        sessionHooks() = SessionHooks();
        m_env.reset();
    }

    void theWaitDoublesUpToFiveMinutes_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("none") << 0 << qint64(0);
        QTest::newRow("four: still free") << 4 << qint64(0);
        QTest::newRow("five") << 5 << qint64(5);
        QTest::newRow("six") << 6 << qint64(10);
        QTest::newRow("seven") << 7 << qint64(20);
        QTest::newRow("ten") << 10 << qint64(160);
        QTest::newRow("eleven: the cap") << 11 << qint64(300);
        QTest::newRow("a thousand") << 1000 << qint64(300);
    }
    void theWaitDoublesUpToFiveMinutes()
    {
        QFETCH(int, failures);
        QFETCH(qint64, seconds);
        QCOMPARE(SignInThrottle::waitAfter(failures), seconds);
    }

    // Five wrong passwords are free; then every try, the right password
    // too, is refused until the wait is over, and each wrong one doubles it.
    void triesAfterFiveWrongOnesWait()
    {
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(attempt(u"alice"_s, u"wrong"_s), QStringList{invalid()});
        QCOMPARE(attempt(u"alice"_s, u"wrong"_s), QStringList{invalidThenWait(u"alice"_s, u"5 seconds"_s)});

        const QByteArray record = m_env->read(u"USERS/signins.dat"_s);
        bool signedIn = true;
        QCOMPARE(attempt(u"alice"_s, u"right"_s, &signedIn), QStringList{refused(u"alice"_s, u"5 seconds"_s)});
        QVERIFY(!signedIn);
        later(4);
        QCOMPARE(attempt(u"alice"_s, u"right"_s, &signedIn), QStringList{refused(u"alice"_s, u"1 second"_s)});
        QVERIFY(!signedIn);
        // A refused try is no wrong password: nothing more is counted.
        QCOMPARE(m_env->read(u"USERS/signins.dat"_s), record);
        QCOMPARE(throttle().failures(u"alice"_s).count, 5);

        // Each wrong password once the wait is over doubles it.
        const QStringList spans{u"10 seconds"_s, u"20 seconds"_s, u"40 seconds"_s, u"80 seconds"_s,
                                u"160 seconds"_s, u"5 minutes"_s, u"5 minutes"_s};
        qint64 wait = 5;
        for (const QString& span : spans) {
            later(wait);
            QCOMPARE(attempt(u"alice"_s, u"wrong"_s), QStringList{invalidThenWait(u"alice"_s, span)});
            wait = SignInThrottle::waitAfter(throttle().failures(u"alice"_s).count);
        }
        QCOMPARE(wait, qint64(300));
        later(299);
        QCOMPARE(attempt(u"alice"_s, u"right"_s, &signedIn), QStringList{refused(u"alice"_s, u"1 second"_s)});
        // Another name is not held back.
        QCOMPARE(attempt(u"bob"_s, u"bobs"_s, &signedIn), QStringList());
        QVERIFY(signedIn);
        later(1);
        attempt(u"alice"_s, u"right"_s, &signedIn);
        QVERIFY(signedIn);
    }

    // The count lives in a file: a program started anew waits as well, and
    // the sign-in that finally succeeds tells how many wrong tries there
    // were and when the last one was, then forgets them.
    void theCountOutlivesARestartAndIsReportedOnce()
    {
        for (int i = 1; i <= 6; ++i) {
            later(60);
            attempt(u"alice"_s, u"guess %1"_s.arg(i));
        }
        const QDateTime last = m_env->doubles.clock->time;
        QVERIFY(QFile::exists(m_env->path(u"USERS/signins.dat"_s)));

        m_form.reset();
        restart();
        later(3);
        QCOMPARE(attempt(u"alice"_s, u"right"_s), QStringList{refused(u"alice"_s, u"7 seconds"_s)});
        later(7);
        bool signedIn = false;
        QCOMPARE(attempt(u"alice"_s, u"right"_s, &signedIn),
                 QStringList{u"Failed sign-in tries! Since your last visit, a wrong password was typed 6 times for "
                             "\"alice\", the last time on %1 at %2. [64]"_s.arg(last.toString(u"MM-dd-yyyy"_s),
                                                                              last.toString(u"HH:mm:ss"_s))});
        QVERIFY(signedIn);
        QCOMPARE(throttle().failures(u"alice"_s).count, 0);
        QCOMPARE(attempt(u"alice"_s, u"right"_s, &signedIn), QStringList());
        QVERIFY(signedIn);
    }

    // A clock set back (or a record from the future) never makes anyone
    // wait longer than the count allows.
    void aClockSetBackWaitsNoLongerThanTheCount()
    {
        const SignInThrottle t = throttle();
        for (int i = 0; i < 5; ++i)
            QVERIFY(t.recordFailure(u"alice"_s, kStart.addDays(1)).ok());
        QCOMPARE(t.secondsToWait(u"alice"_s, kStart), qint64(5));
        QCOMPARE(t.secondsToWait(u"alice"_s, kStart.addDays(1).addSecs(5)), qint64(0));
        QCOMPARE(t.secondsToWait(u"bob"_s, kStart), qint64(0));
    }

    // What the wait does not stop, as the README says: whoever may change
    // the data folder's files deletes the count with "signins.dat", and the
    // next try at the form is checked at once.
    void deletingTheCountEndsTheWait()
    {
        for (int i = 1; i <= 5; ++i)
            attempt(u"alice"_s, u"guess %1"_s.arg(i));
        QCOMPARE(attempt(u"alice"_s, u"guess 6"_s), QStringList{refused(u"alice"_s, u"5 seconds"_s)});
        QVERIFY(QFile::remove(m_env->path(u"USERS/signins.dat"_s)));
        QCOMPARE(attempt(u"alice"_s, u"guess 6"_s), QStringList{invalid()});
        QCOMPARE(throttle().failures(u"alice"_s).count, 1);
    }

    // A damaged record file holds nobody back and is written anew.
    void aDamagedRecordCountsAsNone()
    {
        m_env->write(u"USERS/signins.dat"_s, "\"616c696365\",notanumber,1\r\n\"cut"_ba);
        QCOMPARE(throttle().failures(u"alice"_s).count, 0);
        QCOMPARE(attempt(u"alice"_s, u"wrong"_s), QStringList{invalid()});
        QCOMPARE(throttle().failures(u"alice"_s).count, 1);
    }
};

QTEST_MAIN(TestThrottle)
#include "tst_throttle.moc"
