#include "todo/DueWatch.h"
#include "todo/TaskFactsFile.h"
#include "todo/ToDoBook.h"

#include "store/Bin.h"
#include "store/FieldCipher.h"
#include "store/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

// Due dates and done states kept beside "todo.dat": how they are stored,
// found again, kept through edits and deletes, and how the reminders and
// the due-task scan read them.

namespace {

QByteArray stored(const QString& plain, int key = 'K')
{
    FoldTable fold;
    InitFoldTable(fold);
    return encipher(plain.toLatin1(), key, fold);
}

QByteArray taskLine(const QString& subject, const QString& text, const QByteArray& priority, int key = 'K')
{
    return "\"" + stored(subject, key) + "\",\"" + stored(text, key) + "\"," + priority + "\r\n";
}

const QByteArray kTaskDummy = "\"dummy\",\"dummy\",0\r\n";

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The same key for every field, as a program run under the doubles draws.
const ToDoBook::Encipher kFixedKey = [](const QString& plain) { return stored(plain); };

TaskFacts due(QDate date, QTime time = QTime(), bool done = false)
{
    TaskFacts f;
    f.dueDate = date;
    f.dueTime = time;
    f.done = done;
    return f;
}

QDateTime at(int y, int mo, int d, int h, int mi, const QTimeZone& zone)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi), zone);
}

} // namespace

class TestTaskFacts final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_todo;

    TodoTask only(const QString& subject) const
    {
        for (const TodoTask& t : ToDoBook(m_todo).read().tasks)
            if (t.subject == subject)
                return t;
        return {};
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        QDir(m_dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_dir.path()));
        m_todo = m_dir.filePath(u"todo.dat"_s);
        write(m_todo, kTaskDummy);
    }

    void dueTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::newRow("empty: none") << u"  "_s << true << QDate() << QTime();
        QTest::newRow("month-day-year") << u"12-24-2026"_s << true << QDate(2026, 12, 24) << QTime();
        QTest::newRow("one-digit, slashes") << u"1/2/2027"_s << true << QDate(2027, 1, 2) << QTime();
        QTest::newRow("with a time") << u"12-24-2026 18:05"_s << true << QDate(2026, 12, 24) << QTime(18, 5);
        QTest::newRow("pm") << u"12-24-2026 6:05 pm"_s << true << QDate(2026, 12, 24) << QTime(18, 5);
        QTest::newRow("12 am is midnight") << u"12-24-2026 12:00 AM"_s << true << QDate(2026, 12, 24) << QTime(0, 0);
        QTest::newRow("year first") << u"2026-12-24T09:30"_s << true << QDate(2026, 12, 24) << QTime(9, 30);
        QTest::newRow("leap day") << u"02-29-2028"_s << true << QDate(2028, 2, 29) << QTime();
        QTest::newRow("no such day") << u"02-29-2027"_s << false << QDate() << QTime();
        QTest::newRow("month 13") << u"13-01-2026"_s << false << QDate() << QTime();
        QTest::newRow("hour 24") << u"12-24-2026 24:00"_s << false << QDate() << QTime();
        QTest::newRow("13 pm") << u"12-24-2026 13:00 pm"_s << false << QDate() << QTime();
        QTest::newRow("words") << u"tomorrow"_s << false << QDate() << QTime();
        QTest::newRow("two-digit year") << u"12-24-26"_s << false << QDate() << QTime();
    }
    void dueTyped()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        const std::optional<DueInput> got = parseDue(typed);
        QCOMPARE(got.has_value(), accepted);
        if (got) {
            QCOMPARE(got->date, date);
            QCOMPARE(got->time, time);
        }
    }

    // A task with a due date and done keeps its three-field record; the
    // facts come back from a fresh read, and the file read by the plain
    // three-field rules still holds every task.
    void factsRoundTrip()
    {
        const ToDoBook book(m_todo);
        TaskFacts facts = due(QDate(2026, 12, 24), QTime(18, 0), true);
        facts.completed = QDateTime(QDate(2026, 12, 20), QTime(8, 15, 30), QTimeZone::utc());
        QVERIFY(book.save(u"Buy presents"_s, u"for everyone"_s, 2, kFixedKey, Overwrite::Allowed, facts).status.ok());
        QVERIFY(book.save(u"Plain"_s, u"t"_s, 1, kFixedKey).status.ok());
        QVERIFY(book.save(u"Date only"_s, u""_s, 3, kFixedKey, Overwrite::Allowed, due(QDate(2027, 1, 5))).status.ok());

        QCOMPARE(bytesOf(m_todo), kTaskDummy + taskLine(u"Buy presents"_s, u"for everyone"_s, "2")
                                      + taskLine(u"Plain"_s, u"t"_s, "1") + taskLine(u"Date only"_s, u""_s, "3"));
        const ReadResult plain = readRecords(m_todo, 3);
        QCOMPARE(plain.records.size(), 4);
        QCOMPARE(plain.damagedLines, 0);

        QCOMPARE(only(u"Buy presents"_s).facts, facts);
        QVERIFY(only(u"Plain"_s).facts.isEmpty());
        QCOMPARE(only(u"Date only"_s).facts, due(QDate(2027, 1, 5)));
        const TodoTask one = *book.task(1).value;
        QCOMPARE(one.facts, facts);
        QCOMPARE(entryText(one), u"( 2) Buy presents  (done)"_s);
        QCOMPARE(entryText(only(u"Date only"_s)), u"( 3) Date only  (due 01-05-2027)"_s);
        QCOMPARE(entryText(only(u"Plain"_s)), u"( 1) Plain"_s);

        // Saved again without them, the task has none.
        QVERIFY(book.save(u"Date only"_s, u""_s, 3, kFixedKey).status.ok());
        QVERIFY(only(u"Date only"_s).facts.isEmpty());
    }

    // Files without facts are never touched by reading them, nor by saving
    // a task without facts: no side file appears and "todo.dat" is what
    // every earlier version wrote.
    void untouchedFilesStayAsTheyWere()
    {
        const QString legacy = QStringLiteral(ZARN_FIXTURES) + u"/legacy-install/USERS/alice/todo.dat"_s;
        const QByteArray before = bytesOf(legacy);
        write(m_todo, before);
        const ToDoBook book(m_todo);
        QVERIFY(book.read().ok());
        (void)book.listing();
        (void)book.reminders(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
        QVERIFY(book.dueScan(QDateTime(QDate(2026, 12, 14), QTime(9, 0))).due.isEmpty());
        QVERIFY(book.attachFacts({{u"Paint fence"_s, TaskFacts()}}).ok());
        QCOMPARE(bytesOf(m_todo), before);
        QVERIFY(!QFile::exists(TaskFactsFile(m_todo).path()));

        QVERIFY(book.save(u"New one"_s, u"x"_s, 4, kFixedKey).status.ok());
        QCOMPARE(bytesOf(m_todo), before + taskLine(u"New one"_s, u"x"_s, "4"));
        QVERIFY(!QFile::exists(TaskFactsFile(m_todo).path()));
    }

    // The facts stay with their task when other tasks move, go or are
    // added, and with every record of a subject a save wrote together.
    void factsFollowTheirTask()
    {
        const ToDoBook book(m_todo);
        QVERIFY(book.save(u"First"_s, u"a"_s, 1, kFixedKey).status.ok());
        QVERIFY(book.save(u"Due"_s, u"b"_s, 1, kFixedKey, Overwrite::Allowed, due(QDate(2026, 12, 31))).status.ok());
        QVERIFY(book.save(u"Last"_s, u"c"_s, 1, kFixedKey).status.ok());
        QVERIFY(book.remove(1).status.ok()); // "First"
        QCOMPARE(only(u"Due"_s).facts, due(QDate(2026, 12, 31)));
        QVERIFY(only(u"Last"_s).facts.isEmpty());

        // Reordered by hand, with a second record of the subject: both carry it.
        const QList<QByteArray> lines = bytesOf(m_todo).split('\n');
        write(m_todo, kTaskDummy + taskLine(u"Last"_s, u"c"_s, "1") + lines.at(1) + "\n" + lines.at(1) + "\n");
        int withFacts = 0;
        for (const TodoTask& t : book.read().tasks)
            withFacts += t.facts == due(QDate(2026, 12, 31)) ? 1 : 0;
        QCOMPARE(withFacts, 2);
    }

    // An entry whose task is gone or was rewritten by a program that does
    // not know the side file names nothing: it never comes to rest on
    // another task, also not on a new task that is stored with the very
    // same bytes, and it goes at the side file's next write.
    void orphanedFactsAttachToNothing()
    {
        const ToDoBook book(m_todo);
        QVERIFY(book.save(u"Call"_s, u"mom"_s, 1, kFixedKey, Overwrite::Allowed, due(QDate(2026, 12, 1))).status.ok());
        QVERIFY(book.save(u"Other"_s, u""_s, 2, kFixedKey, Overwrite::Allowed, due(QDate(2026, 12, 2))).status.ok());

        // Another program saves "Call" anew: a new key, so new bytes.
        write(m_todo, kTaskDummy + taskLine(u"Call"_s, u"mom"_s, "1", 'M') + taskLine(u"Other"_s, u""_s, "2"));
        QVERIFY(only(u"Call"_s).facts.isEmpty());
        QCOMPARE(only(u"Other"_s).facts, due(QDate(2026, 12, 2)));

        // Deleted, then added again with the same bytes and no due date.
        write(m_todo, kTaskDummy + taskLine(u"Call"_s, u"mom"_s, "1") + taskLine(u"Other"_s, u""_s, "2"));
        QCOMPARE(only(u"Call"_s).facts, due(QDate(2026, 12, 1))); // the old entry names these bytes
        QVERIFY(book.remove(1).status.ok());
        QVERIFY(book.save(u"Call"_s, u"mom"_s, 1, kFixedKey).status.ok());
        QVERIFY(only(u"Call"_s).facts.isEmpty());
        const TaskFactsFile::Read side = TaskFactsFile(m_todo).read();
        QVERIFY(side.ok());
        QCOMPARE(side.entries.size(), size_t(1)); // only "Other"'s
        QCOMPARE(decipherText(side.entries.front().storedSubject), u"Other"_s);
    }

    // A delete keeps the task's facts in the bin; putting it back brings
    // them back. An entry of an older bin has none.
    void binKeepsFacts()
    {
        const ToDoBook book(m_todo);
        TaskFacts facts = due(QDate(2026, 12, 24), QTime(7, 45));
        facts.remindedFor = facts.dueKey();
        QVERIFY(book.save(u"Wrap"_s, u"gifts"_s, 3, kFixedKey, Overwrite::Allowed, facts).status.ok());
        const ToDoBook::Result removed = book.remove(1);
        QVERIFY(removed.status.ok());
        QVERIFY(book.read().tasks.isEmpty());
        const BinListing bin = Bin::besideFile(m_todo).list(BinKind::Task);
        QCOMPARE(bin.items.size(), 1);
        QCOMPARE(binFacts(bin.items.first()), facts);
        QCOMPARE(ToDoBook::binLabel(bin.items.first()), u"( 3) Wrap  (due 12-24-2026 07:45)"_s);
        QVERIFY(book.restore(bin.items.first(), kFixedKey, Overwrite::Refused).status.ok());
        QCOMPARE(only(u"Wrap"_s).facts, facts);

        BinItem old;
        old.kind = BinKind::Task;
        old.fields = {Field::quotedText(stored(u"Old"_s)), Field::quotedText(stored(u""_s)), Field::quotedText("1"),
                      Field::quotedText({}), Field::quotedText({}), Field::quotedText({}), Field::quotedText({}),
                      Field::quotedText({})};
        QVERIFY(binFacts(old).isEmpty());
    }

    // The reminders' sections at a moment, in a zone, with the week as a
    // locale begins it.
    void remindersSections_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("overdue");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QString>("week");
        QTest::addColumn<QString>("later"); // in the priority sections, open ones only
        // Tasks (see below): A due Mon 12-14 09:00, B due Mon 12-14 (no
        // time), C due Sat 12-19, D due Sun 12-20, E due Tue 12-22, F done
        // and due 12-01, G without a due date.
        const QTimeZone utc = QTimeZone::utc();
        QTest::newRow("monday morning") << at(2026, 12, 14, 8, 0, utc) << u"UTC"_s << u"de_DE"_s
                                        << u""_s << u"B,A"_s << u"C,D"_s << u"E,G"_s;
        QTest::newRow("timed task passes") << at(2026, 12, 14, 9, 0, utc) << u"UTC"_s << u"de_DE"_s
                                           << u"A"_s << u"B"_s << u"C,D"_s << u"E,G"_s;
        QTest::newRow("last second of the day") << QDateTime(QDate(2026, 12, 14), QTime(23, 59, 59), utc) << u"UTC"_s
                                                << u"de_DE"_s << u"A"_s << u"B"_s << u"C,D"_s << u"E,G"_s;
        QTest::newRow("midnight") << at(2026, 12, 15, 0, 0, utc) << u"UTC"_s << u"de_DE"_s << u"B,A"_s << u""_s
                                  << u"C,D"_s << u"E,G"_s;
        // A week from Sunday: Sunday the 20th begins the next one.
        QTest::newRow("week from Sunday") << at(2026, 12, 15, 0, 0, utc) << u"UTC"_s << u"en_US"_s << u"B,A"_s
                                          << u""_s << u"C"_s << u"D,E,G"_s;
        QTest::newRow("last day of the week") << at(2026, 12, 20, 10, 0, utc) << u"UTC"_s << u"de_DE"_s
                                              << u"B,A,C"_s << u"D"_s << u""_s << u"E,G"_s;
        QTest::newRow("first day of the next week") << at(2026, 12, 21, 10, 0, utc) << u"UTC"_s << u"de_DE"_s
                                                    << u"B,A,C,D"_s << u""_s << u"E"_s << u"G"_s;
        // 23:30 in UTC is already the 15th in Berlin and still the 14th in
        // New York; A's 09:00 is Berlin's or New York's own.
        QTest::newRow("Berlin is a day ahead") << at(2026, 12, 14, 23, 30, utc) << u"Europe/Berlin"_s << u"de_DE"_s
                                               << u"B,A"_s << u""_s << u"C,D"_s << u"E,G"_s;
        QTest::newRow("New York before nine") << at(2026, 12, 14, 13, 30, utc) << u"America/New_York"_s
                                              << u"en_US"_s << u""_s << u"B,A"_s << u"C"_s << u"D,E,G"_s;
        QTest::newRow("New York after nine") << at(2026, 12, 14, 14, 0, utc) << u"America/New_York"_s << u"en_US"_s
                                             << u"A"_s << u"B"_s << u"C"_s << u"D,E,G"_s;
    }
    void remindersSections()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, zone);
        QFETCH(QString, locale);
        QFETCH(QString, overdue);
        QFETCH(QString, today);
        QFETCH(QString, week);
        QFETCH(QString, later);
        const ToDoBook book(m_todo);
        const struct
        {
            const char16_t* subject;
            TaskFacts facts;
        } tasks[] = {
            {u"D", due(QDate(2026, 12, 20))}, {u"A", due(QDate(2026, 12, 14), QTime(9, 0))},
            {u"G", {}},                       {u"C", due(QDate(2026, 12, 19))},
            {u"F", due(QDate(2026, 12, 1), QTime(), true)},
            {u"E", due(QDate(2026, 12, 22))}, {u"B", due(QDate(2026, 12, 14))},
        };
        for (const auto& t : tasks)
            QVERIFY(book.save(QString::fromUtf16(t.subject), u"t"_s, 2, kFixedKey, Overwrite::Allowed, t.facts)
                        .status.ok());

        const QTimeZone tz(zone.toLatin1());
        QVERIFY(tz.isValid());
        const Reminders r = book.reminders(now, tz, QLocale(locale));
        QVERIFY(r.error.isEmpty());
        // Each block starts with its subject; the due ones name the date.
        // Due sections run earliest first: a task due on a day without a
        // time is due as the day begins, before one due at nine.
        const auto subjects = [](const QString& section) {
            QStringList out;
            for (const QString& block : section.split(u"\r\n\r\n"_s, Qt::SkipEmptyParts))
                out.append(block.left(1));
            return out.join(u',');
        };
        QCOMPARE(subjects(r.overdue), overdue);
        QCOMPARE(subjects(r.dueToday), today);
        QCOMPARE(subjects(r.dueThisWeek), week);
        QVERIFY(r.priorityOne.isEmpty());
        QStringList rest = subjects(r.other).split(u',', Qt::SkipEmptyParts);
        rest.sort();
        QCOMPARE(rest.join(u','), later);
        // Overdue A's block names its due moment.
        if (overdue.contains(u'A'))
            QVERIFY(r.overdue.contains(u"A (due 12-14-2026 09:00):\r\nt\r\n\r\n"_s));
        QVERIFY(r.changes.isValid() && r.changes > now);
        QVERIFY(r.changes <= QDateTime(now.toTimeZone(tz).date().addDays(1), QTime(0, 0), tz));
    }

    // Without facts the reminders are the two priority sections, byte for
    // byte as they always were; done tasks leave them.
    void remindersWithoutFactsAsBefore()
    {
        write(m_todo, kTaskDummy + taskLine(u"One"_s, u"x"_s, "1") + taskLine(u"Two"_s, u"y"_s, "2"));
        const ToDoBook book(m_todo);
        const Reminders r = book.reminders(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
        QCOMPARE(r.priorityOne, u"One:\r\nx\r\n\r\n"_s);
        QCOMPARE(r.other, u"Two:\r\ny\r\n\r\n"_s);
        QVERIFY(r.overdue.isEmpty() && r.dueToday.isEmpty() && r.dueThisWeek.isEmpty());
        QVERIFY(!r.changes.isValid());

        QVERIFY(book.save(u"One"_s, u"x"_s, 1, kFixedKey, Overwrite::Allowed, due(QDate(), QTime(), true)).status.ok());
        const Reminders done = book.reminders(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
        QVERIFY(done.priorityOne.isEmpty());
        QCOMPARE(done.other, u"Two:\r\ny\r\n\r\n"_s);
    }

    // The scan the reminders' watch makes: what is due and not reminded of,
    // and the next moment ahead; a noted reminder is not given again, a new
    // due moment is.
    void dueScanRemindsOnce()
    {
        const QTimeZone zone = QTimeZone::utc();
        const ToDoBook book(m_todo);
        QVERIFY(book.save(u"Soon"_s, u""_s, 1, kFixedKey, Overwrite::Allowed, due(QDate(2026, 12, 14), QTime(10, 0))).status.ok());
        QVERIFY(book.save(u"Later"_s, u""_s, 1, kFixedKey, Overwrite::Allowed, due(QDate(2026, 12, 16))).status.ok());
        QVERIFY(book.save(u"Done"_s, u""_s, 1, kFixedKey, Overwrite::Allowed, due(QDate(2026, 12, 1), QTime(), true)).status.ok());

        DueScan scan = book.dueScan(at(2026, 12, 14, 9, 59, zone), zone);
        QVERIFY(scan.due.isEmpty());
        QCOMPARE(scan.next, at(2026, 12, 14, 10, 0, zone));

        scan = book.dueScan(at(2026, 12, 14, 10, 0, zone), zone);
        QCOMPARE(scan.due.size(), 1);
        QCOMPARE(scan.due.first().subject, u"Soon"_s);
        QCOMPARE(scan.next, at(2026, 12, 16, 0, 0, zone));
        QVERIFY(book.markReminded(scan.due).ok());
        QVERIFY(book.dueScan(at(2026, 12, 14, 10, 1, zone), zone).due.isEmpty());
        QVERIFY(only(u"Soon"_s).facts.reminded());

        // Put off to the afternoon: reminded of again then.
        TaskFacts moved = due(QDate(2026, 12, 14), QTime(15, 0));
        moved.remindedFor = only(u"Soon"_s).facts.remindedFor;
        QVERIFY(book.save(u"Soon"_s, u""_s, 1, kFixedKey, Overwrite::Allowed, moved).status.ok());
        QCOMPARE(book.dueScan(at(2026, 12, 14, 10, 1, zone), zone).next, at(2026, 12, 14, 15, 0, zone));
        QCOMPARE(book.dueScan(at(2026, 12, 14, 15, 0, zone), zone).due.size(), 1);
        // Days later both are due at once, earliest first.
        const DueScan away = book.dueScan(at(2026, 12, 20, 8, 0, zone), zone);
        QCOMPARE(away.due.size(), 2);
        QCOMPARE(away.due.at(0).subject, u"Soon"_s);
        QCOMPARE(away.due.at(1).subject, u"Later"_s);
        QVERIFY(!away.next.isValid());
    }

    // A damaged line of the side file is skipped like any record file's;
    // the tasks read on.
    void damagedSideFile()
    {
        const ToDoBook book(m_todo);
        QVERIFY(book.save(u"Keep"_s, u""_s, 1, kFixedKey, Overwrite::Allowed, due(QDate(2026, 12, 24))).status.ok());
        const QString side = TaskFactsFile(m_todo).path();
        write(side, bytesOf(side) + "\"broken,\r\n\"x\",\"y\",\"20261301\",\"\",0,\"\",\"\"\r\n");
        QCOMPARE(book.read().tasks.size(), 1);
        QCOMPARE(only(u"Keep"_s).facts, due(QDate(2026, 12, 24)));
        // An unreadable one refuses a save that would overwrite it.
        QVERIFY(QFile::remove(side));
        QVERIFY(QDir().mkdir(side));
        QVERIFY(only(u"Keep"_s).facts.isEmpty());
        QVERIFY(!book.save(u"Keep"_s, u""_s, 1, kFixedKey, Overwrite::Allowed, due(QDate(2026, 12, 25))).status.ok());
        QCOMPARE(only(u"Keep"_s).subject, u"Keep"_s);
    }

    void reminderText()
    {
        QList<TodoTask> tasks;
        for (int i = 0; i < 10; ++i) {
            TodoTask t;
            t.subject = u"Task %1"_s.arg(i);
            t.facts = due(QDate(2026, 12, 14), QTime(9, i));
            tasks.append(t);
        }
        QCOMPARE(dueTitle(1, false), u"A task is due"_s);
        QCOMPARE(dueTitle(3, true), u"3 tasks fell due while you were away"_s);
        const QStringList lines = dueLines(tasks).split(u'\n');
        QCOMPARE(lines.size(), 9);
        QCOMPARE(lines.first(), u"Task 0 (due 12-14-2026 09:00)"_s);
        QCOMPARE(lines.last(), u"and 2 more"_s);
    }
};

QTEST_GUILESS_MAIN(TestTaskFacts)
#include "tst_taskfacts.moc"
