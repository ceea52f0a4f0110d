#include "FormFixture.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/SignedIn.h"
#include "todo/DueWatch.h"
#include "todo/ToDoBook.h"
#include "todo/ToDoKeeper.h"

#include <QLabel>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

// The reminders of due tasks: one timer set to the next due moment, a
// notification at that moment (once), the tasks that fell due while the
// user was away once at sign-in, nothing for another user or while nobody
// is signed in. The clock is scripted; the timer's work is run by hand at
// the moment the timer was set for.
class TestDueWatch final : public QObject, testing::EnvFixture
{
    Q_OBJECT

    const QTimeZone m_zone = QTimeZone::utc();

    testing::FixedClock& clock() { return *m_env->doubles.clock; }
    testing::RecordingNotifier& notifier() { return *m_env->doubles.notifier; }
    void setNow(int day, int hour, int minute) { clock().time = QDateTime(QDate(2026, 12, day), QTime(hour, minute), m_zone); }

    void addTask(const QString& subject, QDate date, QTime time, bool done = false)
    {
        TaskFacts facts;
        facts.dueDate = date;
        facts.dueTime = time;
        facts.done = done;
        QVERIFY(ToDoBook(userFiles().todo)
                    .save(subject, u"text"_s, 1, [](const QString& s) { return EncryptField(s); }, Overwrite::Allowed, facts)
                    .status.ok());
    }
    void signIn(const QString& user)
    {
        // A user made once keeps their files; the paths are set anew.
        if (!QDir(installation().usersPath + u'/' + user).exists())
            m_env->addUser(user);
        m_env->signIn(user);
        startSession();
        // The watch starts once the console is drawn.
        QVERIFY(!dueWatch().isWatching());
        QTRY_VERIFY(dueWatch().isWatching());
    }
    void signOut()
    {
        endSession(SessionEnd::LogOff);
    }
    // The timer fires: the clock stands at the moment it was set for.
    void fire()
    {
        QVERIFY(dueWatch().isArmed());
        clock().time = dueWatch().wakeAt();
        dueWatch().check();
    }

private Q_SLOTS:
    void init()
    {
        setUp();
        registerToDoKeeper();
        dueWatch().setTimeZone(m_zone);
        m_env->addUser(u"alice"_s);
    }
    void cleanup()
    {
        dueWatch().stop();
        tearDown();
    }

    void firesOnceAtTheDueMinute()
    {
        setNow(14, 9, 58);
        addTask(u"Call mom"_s, QDate(2026, 12, 14), QTime(10, 0));
        signIn(u"alice"_s);
        QVERIFY(notifier().shown.isEmpty());
        // One timer, set to the due moment: two minutes ahead.
        QCOMPARE(dueWatch().wakeAt(), QDateTime(QDate(2026, 12, 14), QTime(10, 0), m_zone));
        QCOMPARE(dueWatch().interval(), 2 * 60 * 1000);

        forgetCues();
        fire();
        QCOMPARE(notifier().shown.size(), 1);
        QCOMPARE(notifier().shown.first().title, u"A task is due"_s);
        QCOMPARE(notifier().shown.first().text, u"Call mom (due 12-14-2026 10:00)"_s);
        QCOMPARE(cues(), QStringList{u"question.wav"_s});
        // Next: the start of the next day, when the reminders are redrawn.
        QCOMPARE(dueWatch().wakeAt(), QDateTime(QDate(2026, 12, 15), QTime(0, 0), m_zone));

        // Never again: not at the next moment, not at the next sign-in.
        fire();
        signOut();
        setNow(15, 8, 0);
        signIn(u"alice"_s);
        QCOMPARE(notifier().shown.size(), 1);
    }

    void silentWithSoundsOff()
    {
        appState().SoundOn = false;
        setNow(14, 9, 59);
        addTask(u"Quiet"_s, QDate(2026, 12, 14), QTime(10, 0));
        signIn(u"alice"_s);
        forgetCues();
        fire();
        QCOMPARE(notifier().shown.size(), 1);
        QVERIFY(cues().isEmpty());
    }

    void fellDueWhileAwayShownOnceAtSignIn()
    {
        setNow(10, 12, 0);
        addTask(u"Taxes"_s, QDate(2026, 12, 11), QTime());
        addTask(u"Dentist"_s, QDate(2026, 12, 12), QTime(8, 30));
        addTask(u"Finished"_s, QDate(2026, 12, 11), QTime(), true);
        addTask(u"Next week"_s, QDate(2026, 12, 21), QTime());
        setNow(14, 9, 0);
        signIn(u"alice"_s);
        QCOMPARE(notifier().shown.size(), 1);
        QCOMPARE(notifier().shown.first().title, u"2 tasks fell due while you were away"_s);
        QCOMPARE(notifier().shown.first().text,
                 u"Taxes (due 12-11-2026)\nDentist (due 12-12-2026 08:30)"_s);
        signOut();
        signIn(u"alice"_s);
        QCOMPARE(notifier().shown.size(), 1);
    }

    void nothingWhileSignedOutOrForAnotherUser()
    {
        setNow(14, 9, 0);
        addTask(u"Alice's"_s, QDate(2026, 12, 14), QTime(10, 0));
        signIn(u"alice"_s);
        signOut();
        QVERIFY(!dueWatch().isArmed());
        setNow(14, 11, 0);
        dueWatch().check(); // as if a timer had still fired
        QVERIFY(notifier().shown.isEmpty());

        // Bob signs in: his tasks are watched, not Alice's.
        signIn(u"bob"_s);
        QVERIFY(notifier().shown.isEmpty());
        // A watch left running for Alice (no log-off through the panel)
        // stops when it finds another user signed in.
        m_env->signIn(u"alice"_s);
        dueWatch().start();
        QCOMPARE(notifier().shown.size(), 1);
        m_env->signIn(u"bob"_s);
        setNow(15, 12, 0);
        dueWatch().check();
        QVERIFY(!dueWatch().isArmed());
        QCOMPARE(notifier().shown.size(), 1);
    }

    // Where the desktop shows no notifications, a panel in the frame does;
    // its OK takes it away.
    void panelWhereTheDesktopHasNone()
    {
        notifier().shows = false;
        setNow(14, 9, 59);
        addTask(u"Shown inside"_s, QDate(2026, 12, 14), QTime(10, 0));
        signIn(u"alice"_s);
        fire();
        QCOMPARE(notifier().shown.size(), 1);
        QWidget* panel = m_env->frame->findChild<QWidget*>(u"ALERT_Due"_s);
        QVERIFY(panel);
        QVERIFY(panel->findChild<QLabel*>(u"Label1"_s)->text().contains(u"Shown inside (due 12-14-2026 10:00)"_s));
        QTest::mouseClick(panel->findChild<QWidget*>(u"B_OK"_s), Qt::LeftButton);
        QTRY_VERIFY(!m_env->frame->findChild<QWidget*>(u"ALERT_Due"_s));
    }

    // Without due tasks the one timer waits for the next day, no sooner.
    void idleWaitsForTheNextDay()
    {
        setNow(14, 13, 30);
        signIn(u"alice"_s);
        QVERIFY(dueWatch().isArmed());
        QCOMPARE(dueWatch().wakeAt(), QDateTime(QDate(2026, 12, 15), QTime(0, 0), m_zone));
        QCOMPARE(dueWatch().interval(), (10 * 60 + 30) * 60 * 1000);
        // A task due sooner, saved meanwhile, moves the timer.
        addTask(u"Soon"_s, QDate(2026, 12, 14), QTime(14, 0));
        dueWatch().rearm();
        QCOMPARE(dueWatch().wakeAt(), QDateTime(QDate(2026, 12, 14), QTime(14, 0), m_zone));
        QVERIFY(notifier().shown.isEmpty());
    }

    // Tasks that arrive outside the to-do list (an import, a restore) move
    // the timer through the session's hook.
    void tasksFromElsewhereMoveTheTimer()
    {
        setNow(14, 13, 30);
        signIn(u"alice"_s);
        QCOMPARE(dueWatch().wakeAt(), QDateTime(QDate(2026, 12, 15), QTime(0, 0), m_zone));
        addTask(u"Imported"_s, QDate(2026, 12, 14), QTime(15, 0));
        noteRecordsChanged(RecordBook::Tasks);
        QCOMPARE(dueWatch().wakeAt(), QDateTime(QDate(2026, 12, 14), QTime(15, 0), m_zone));
        signOut();
        noteRecordsChanged(RecordBook::Tasks); // nobody signed in: nothing to watch
        QVERIFY(!dueWatch().isArmed());
    }
};

QTEST_MAIN(TestDueWatch)
#include "tst_duewatch.moc"
