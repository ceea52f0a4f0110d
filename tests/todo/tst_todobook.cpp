#include "todo/ToDoBook.h"

#include "store/FieldCipher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

// Expected value for the overflow rows, with its sign given by the row (-kInf for "-1e999").
constexpr double kInf = std::numeric_limits<double>::infinity();

// Enciphers one field as the task file holds it. A fresh fold table is built and initialised on
// each call, because encipher reads it.
QByteArray stored(const QByteArray& plain)
{
    FoldTable fold;
    InitFoldTable(fold);
    return encipher(plain, 'K', fold);
}

// Builds one record line: subject and text as quoted enciphered fields, then the priority bytes
// unquoted and unchanged so a row can put any text there, then CR LF. The text may itself hold CR
// LF inside its quotes; readTasks expects such a line to stay one task.
QByteArray taskLine(const QByteArray& subject, const QByteArray& text, const QByteArray& priority)
{
    return "\"" + stored(subject) + "\",\"" + stored(text) + "\"," + priority + "\r\n";
}

} // namespace

class TestToDoBook final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the input, the number parsePriority must return, and whether
    // isStorablePriority accepts that number. The parse takes the longest prefix it understands
    // and keeps what it had at the first character it cannot use, so "1.2.3" gives 1.2 and "x2"
    // gives 0.
    void priorityParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("storable");
        QTest::newRow("whole") << u"2"_s << 2.0 << true;
        QTest::newRow("leading blank") << u" 3"_s << 3.0 << true;
        // Blanks, tabs and line feeds are skipped even between digits ("\t1\n0 " is 10), but a
        // carriage return ends the number ("1\r2" is 1).
        QTest::newRow("blank inside digits") << u"1 2"_s << 12.0 << true;
        QTest::newRow("tab and line feed skipped") << u"\t1\n0 "_s << 10.0 << true;
        QTest::newRow("carriage return stops") << u"1\r2"_s << 1.0 << true;
        QTest::newRow("trailing letters") << u"2x"_s << 2.0 << true;
        QTest::newRow("leading letter") << u"x2"_s << 0.0 << true;
        QTest::newRow("empty") << QString() << 0.0 << true;
        QTest::newRow("blanks only") << u"   "_s << 0.0 << true;
        QTest::newRow("leading zero") << u"01"_s << 1.0 << true;
        QTest::newRow("digits then letters") << u"1abc"_s << 1.0 << true;
        QTest::newRow("fraction") << u"2.5"_s << 2.5 << true;
        QTest::newRow("fraction without whole part") << u".5"_s << 0.5 << true;
        QTest::newRow("second point stops") << u"1.2.3"_s << 1.2 << true;
        QTest::newRow("point alone") << u"."_s << 0.0 << true;
        // Blanks may follow a single sign ("- 2" is -2); a second sign ends the parse with nothing
        // read, so "--1" is 0.
        QTest::newRow("negative") << u"-2"_s << -2.0 << true;
        QTest::newRow("sign with blank") << u"- 2"_s << -2.0 << true;
        QTest::newRow("plus sign") << u"+7"_s << 7.0 << true;
        QTest::newRow("sign alone") << u"-"_s << 0.0 << true;
        QTest::newRow("two signs") << u"--1"_s << 0.0 << true;
        QTest::newRow("negative fraction") << u"-.25"_s << -0.25 << true;
        QTest::newRow("negative zero is zero") << u"-0"_s << 0.0 << true;
        // E and D in either case start an exponent. An exponent letter with no digits after it,
        // even after a sign, is ignored ("3e+x" is 3), and one with no mantissa before it gives 0.
        QTest::newRow("exponent E") << u"1E3"_s << 1000.0 << true;
        QTest::newRow("exponent d lower case") << u"2d2"_s << 200.0 << true;
        QTest::newRow("negative exponent") << u"25e-1"_s << 2.5 << true;
        QTest::newRow("exponent without digits") << u"3e"_s << 3.0 << true;
        QTest::newRow("exponent sign without digits") << u"3e+x"_s << 3.0 << true;
        QTest::newRow("exponent without mantissa") << u"e5"_s << 0.0 << true;
        // &H and &O read hexadecimal and octal up to the first digit outside the base ("&O178" is
        // 15). A sign before the prefix, or an ampersand with no letter, gives 0.
        QTest::newRow("hexadecimal") << u"&H10"_s << 16.0 << true;
        QTest::newRow("hexadecimal lower case") << u"&hff"_s << 255.0 << true;
        QTest::newRow("hexadecimal stops at non-digit") << u"&H1G"_s << 1.0 << true;
        QTest::newRow("hexadecimal without digits") << u"&H"_s << 0.0 << true;
        QTest::newRow("octal") << u"&O17"_s << 15.0 << true;
        QTest::newRow("octal stops at 8") << u"&O178"_s << 15.0 << true;
        QTest::newRow("sign before &H") << u"-&H10"_s << 0.0 << true;
        QTest::newRow("ampersand alone") << u"&5"_s << 0.0 << true;
        QTest::newRow("non-ASCII stops") << u"4\u00B2"_s << 4.0 << true;
        // Overflow comes back as infinity of the right sign and is not storable; underflow comes
        // back as 0 and is storable. "0.000e999" stays 0 because the mantissa is zero.
        QTest::newRow("decimal overflow") << u"1e999"_s << kInf << false;
        QTest::newRow("negative overflow") << u"-1e999"_s << -kInf << false;
        QTest::newRow("huge exponent") << u"1e99999999999999999999"_s << kInf << false;
        QTest::newRow("underflow is zero") << u"1e-999"_s << 0.0 << true;
        QTest::newRow("zeros with huge exponent") << u"0.000e999"_s << 0.0 << true;
        // Four hundred nines overflow like an exponent would, so long digit runs are not cut
        // short.
        QTest::newRow("long digit run overflows") << QString(400, u'9') << kInf << false;
        QTest::newRow("hexadecimal beyond 64 bits") << u"&HFFFFFFFFFFFFFFFFFF"_s << kInf << false;
        // Sixteen hex F digits still fit and are storable; eighteen overflow to infinity.
        QTest::newRow("hexadecimal at 64 bits") << u"&HFFFFFFFFFFFFFFFF"_s << 18446744073709551615.0 << true;
        // The storable limit sits below the largest double: that double parses, but only values up
        // to 1.79769313486231e308 are accepted.
        QTest::newRow("largest double, beyond the largest stored number")
            << u"1.7976931348623157e308"_s << std::numeric_limits<double>::max() << false;
        QTest::newRow("largest stored number") << u"1.79769313486231e308"_s << 1.79769313486231e308 << true;
        QTest::newRow("octal beyond 64 bits") << u"&O7777777777777777777777"_s << kInf << false;
    }
    void priorityParse()
    {
        QFETCH(QString, text);
        QFETCH(double, value);
        QFETCH(bool, storable);
        const double parsed = parsePriority(text);
        QCOMPARE(parsed, value);
        // QCOMPARE does not tell 0 from -0. This line allows a sign bit only on a negative result,
        // so "-0" must parse to +0.
        QVERIFY(!std::signbit(parsed) || parsed < 0);
        QCOMPARE(isStorablePriority(parsed), storable);
    }

    // The stored field is plain decimal and reads back through the same
    // parse to the value written (up to its 15 significant digits).
    void priorityWritten_data()
    {
        // Each row gives the value, the bytes written to the file, and the displayed text. The
        // display has a leading blank for values that are not negative and a minus otherwise. An
        // empty display skips the display checks.
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one") << 1.0 << "1"_ba << u" 1"_s;
        QTest::newRow("zero") << 0.0 << "0"_ba << u" 0"_s;
        // Negative zero is written and shown exactly like zero.
        QTest::newRow("negative zero") << -0.0 << "0"_ba << u" 0"_s;
        QTest::newRow("negative whole") << -2.0 << "-2"_ba << u"-2"_s;
        QTest::newRow("ten") << 10.0 << "10"_ba << u" 10"_s;
        QTest::newRow("fraction") << 2.5 << "2.5"_ba << u" 2.5"_s;
        QTest::newRow("fraction below one") << 0.5 << "0.5"_ba << u" 0.5"_s;
        QTest::newRow("negative fraction") << -0.25 << "-0.25"_ba << u"-0.25"_s;
        // Small values are written out in full, with no exponent: 1.5e-7 becomes "0.00000015".
        QTest::newRow("small") << 1.5e-7 << "0.00000015"_ba << u" 0.00000015"_s;
        QTest::newRow("large whole") << 1e20 << "100000000000000000000"_ba << u" 100000000000000000000"_s;
        QTest::newRow("fifteen digits kept") << 123456789012345.0 << "123456789012345"_ba << u" 123456789012345"_s;
        QTest::newRow("largest fifteen-digit whole") << 999999999999999.0 << "999999999999999"_ba
                                                     << u" 999999999999999"_s;
        QTest::newRow("sixteen-digit whole") << 1e15 << "1000000000000000"_ba << u" 1000000000000000"_s;
        QTest::newRow("negative fifteen-digit whole") << -999999999999999.0 << "-999999999999999"_ba
                                                      << u"-999999999999999"_s;
        // Values are rounded to fifteen significant digits and then padded with zeros:
        // 123456789012345678 becomes "123456789012346000".
        QTest::newRow("rounded to fifteen digits") << 123456789012345678.0 << "123456789012346000"_ba
                                                   << u" 123456789012346000"_s;
        QTest::newRow("third") << 1.0 / 3.0 << "0.333333333333333"_ba << u" 0.333333333333333"_s;
        // Fifteen digits followed by 294 zeros give the 309-digit field, with no exponent even at
        // the top of the range.
        QTest::newRow("largest stored number") << 1.79769313486231e308
                                               << "179769313486231"_ba + QByteArray(309 - 15, '0') << QString();
    }
    void priorityWritten()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, field);
        QFETCH(QString, shown);
        QVERIFY(isStorablePriority(value));
        QCOMPARE(priorityField(value), field);
        // The displayed text goes in parentheses before the subject, so 2.5 gives "( 2.5) Pay
        // rent".
        if (!shown.isEmpty()) {
            QCOMPARE(priorityText(value), shown);
            TodoTask task;
            task.subject = u"Pay rent"_s;
            task.priority = value;
            QCOMPARE(entryText(task), u'(' + shown + u") Pay rent"_s);
        }
        // The round trip is checked on the field, not on the double: 1/3 loses digits when
        // written, but writing its parse again must give the same bytes.
        QVERIFY(!field.contains('e') && !field.contains('E') && !field.contains(' '));
        const double back = parsePriority(QString::fromLatin1(field));
        QVERIFY(std::isfinite(back));
        QCOMPARE(priorityField(back), field);
    }

    // The reader the console's reminders use, on files as they are found.
    void readTasks_data()
    {
        // Each row gives the file bytes, the subjects and priorities expected in file order, and
        // how many lines the reader counts as damaged.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("subjects");
        QTest::addColumn<QList<double>>("priorities");
        QTest::addColumn<int>("damaged");
        // The placeholder line is plain, not enciphered. The reader skips it when it leads the
        // file, and the other rows show that it may be missing.
        const QByteArray dummy = "\"dummy\",\"dummy\",0\r\n";
        QTest::newRow("placeholder only") << dummy << QStringList() << QList<double>() << 0;
        QTest::newRow("empty file") << QByteArray() << QStringList() << QList<double>() << 0;
        QTest::newRow("file order, placeholder skipped")
            << dummy + taskLine("b", "x", "2") + taskLine("a", "y\r\nz", "1")
            << QStringList{u"b"_s, u"a"_s} << QList<double>{2, 1} << 0;
        // Three damaged lines are counted: a record with only two fields, one with an unclosed
        // quote, and the last line, which the test cuts before its line end. The valid lines
        // between them are still read.
        QTest::newRow("damaged lines skipped")
            << dummy + "\"KL\",\"KM\"\r\n" + taskLine("ok", "t", "-2") + "\"unclosed,1\r\n" + taskLine("cut", "t", "1")
            << QStringList{u"ok"_s} << QList<double>{-2} << 3;
        // A priority that does not parse, or that overflows ("1e999"), is read as 0. A quoted "1"
        // is read as 1.
        QTest::newRow("non-numeric priority counts as 0")
            << taskLine("words", "t", "soon") + taskLine("quoted", "t", "\"1\"") + taskLine("huge", "t", "1e999")
            << QStringList{u"words"_s, u"quoted"_s, u"huge"_s} << QList<double>{0, 1, 0} << 0;
        QTest::newRow("placeholder missing") << taskLine("only", "t", "1") << QStringList{u"only"_s}
                                             << QList<double>{1} << 0;
        // Leading zeros are dropped, long digit runs are read in full, and signs, blanks and
        // fractions follow the same parse.
        QTest::newRow("digit runs and longer numbers")
            << dummy + taskLine("a", "t", "007") + taskLine("b", "t", "123456789") + taskLine("c", "t", "1234567890")
                   + taskLine("d", "t", "-3") + taskLine("e", "t", " 4") + taskLine("f", "t", "2.5")
            << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}
            << QList<double>{7, 123456789, 1234567890, -3, 4, 2.5} << 0;
    }
    void readTasks()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, subjects);
        QFETCH(QList<double>, priorities);
        QFETCH(int, damaged);
        // Only this row loses its final CR LF, which makes its last line the third damaged one.
        if (QTest::currentDataTag() == "damaged lines skipped"_ba)
            content.chop(2); // the last line cut short
        QTemporaryDir dir;
        const QString path = dir.filePath(u"todo.dat"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        // Damaged lines do not make the read fail; ok() stays true and they are only counted.
        const TodoTasks read = ToDoBook(path).read();
        QVERIFY(read.ok());
        QCOMPARE(read.damagedLines, damaged);
        QStringList gotSubjects;
        QList<double> gotPriorities;
        for (const TodoTask& t : read.tasks) {
            gotSubjects.append(t.subject);
            gotPriorities.append(t.priority);
            // The priority-one flag must match a priority of exactly 1, so 1.5 or "007" read as 7
            // do not set it.
            QCOMPARE(t.priorityOne, t.priority == 1);
        }
        QCOMPARE(gotSubjects, subjects);
        QCOMPARE(gotPriorities, priorities);

        // The list's reading leaves the texts out; one task read alone is
        // the task of the whole read.
        const ToDoBook book(path);
        // listing must give the same subjects, priorities and record numbers as read, in the same
        // order, but with empty texts.
        const TodoTasks listed = book.listing();
        QCOMPARE(listed.tasks.size(), read.tasks.size());
        for (qsizetype i = 0; i < read.tasks.size(); ++i) {
            const TodoTask& t = read.tasks.at(i);
            QCOMPARE(listed.tasks.at(i).subject, t.subject);
            QCOMPARE(listed.tasks.at(i).priority, t.priority);
            QCOMPARE(listed.tasks.at(i).record, t.record);
            QVERIFY(listed.tasks.at(i).text.isEmpty());
            const Found<TodoTask> one = book.task(t.record);
            QVERIFY(one.ok() && one.value);
            QCOMPARE(one.value->subject, t.subject);
            QCOMPARE(one.value->text, t.text);
            QCOMPARE(one.value->priority, t.priority);
            QCOMPARE(one.value->record, t.record);
        }
        // A record number before the first record or past the end yields no task.
        QVERIFY(!book.task(-1).value);
        QVERIFY(!book.task(read.tasks.size() + 5).value);
        // When the placeholder leads the file it is record 0, so record 0 yields no task.
        if (content.startsWith("\"dummy\""))
            QVERIFY(!book.task(0).value);
    }

    void readLegacyTasks()
    {
        // The fixture's tasks fall into two groups by the priority-one flag, each kept in file
        // order. The fractional priority of "Half" puts it with the others.
        const ToDoBook book(QStringLiteral(ZARN_FIXTURES) + u"/legacy-install/USERS/alice/todo.dat"_s);
        const TodoTasks read = book.read();
        QVERIFY(read.ok());
        QCOMPARE(read.damagedLines, 0);
        QStringList first;
        QStringList others;
        for (const TodoTask& t : read.tasks)
            (t.priorityOne ? first : others).append(t.subject + u':' + t.text);
        QCOMPARE(first, (QStringList{u"Call the bank:about the loan\r\nbefore Friday"_s, u"Renew passport:"_s}));
        QCOMPARE(others, (QStringList{u"Paint fence:white"_s, u"Taxes (2001):file them"_s, u"Someday:"_s,
                                      u"Half:fraction"_s}));

        // The console's reminders: the same two groups, each task as
        // "subject:" and its text, then a blank line.
        const Reminders reminders = book.reminders();
        // Each reminder is the subject with a colon, then its text, then a blank line, all ended
        // by CR LF. A task with no text therefore gives "Renew passport:" followed by three line
        // ends.
        QVERIFY(reminders.error.isEmpty());
        QCOMPARE(reminders.priorityOne,
                 u"Call the bank:\r\nabout the loan\r\nbefore Friday\r\n\r\nRenew passport:\r\n\r\n\r\n"_s);
        QVERIFY(reminders.other.startsWith(u"Paint fence:\r\nwhite\r\n\r\nTaxes (2001):\r\nfile them\r\n\r\n"_s));
        QVERIFY(reminders.other.endsWith(u"Half:\r\nfraction\r\n\r\n"_s));
    }

    void remindersShowTheStartOfAVeryLongTask()
    {
        // A text of megabytes is cut for the console; the task keeps it all.
        QTemporaryDir dir;
        const QString path = dir.filePath(u"todo.dat"_s);
        // Five million characters are enough to show the cut. Reminders keep the first 4000
        // characters and add an ellipsis, while task(1) (record 1, after the placeholder) returns
        // the full text.
        const QString longText(5'000'000, u'x');
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\"dummy\",\"dummy\",0\r\n" + taskLine("Short", QByteArray(5'000'000, 'x'), "1"));
        file.close();
        const ToDoBook book(path);
        const Reminders reminders = book.reminders();
        QCOMPARE(reminders.priorityOne,
                 u"Short:\r\n"_s + QString(4000, u'x') + u"\u2026\r\n\r\n"_s);
        const Found<TodoTask> task = book.task(1);
        QVERIFY(task.value);
        QCOMPARE(task.value->text, longText);
    }

    void readMissingOrUnreadable()
    {
        QTemporaryDir dir;
        // A missing file is not an error: the flag is set, ok() is true and there are no tasks.
        const TodoTasks missing = ToDoBook(dir.filePath(u"todo.dat"_s)).read();
        QVERIFY(missing.missing);
        QVERIFY(missing.ok());
        QVERIFY(missing.tasks.isEmpty());
        QFile blocker(dir.filePath(u"file"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A path below a regular file is checked only for yielding no tasks.
        const TodoTasks below = ToDoBook(dir.filePath(u"file/todo.dat"_s)).read();
        QVERIFY(below.tasks.isEmpty());

        // A file that is there but cannot be read says so in every read.
        QVERIFY(QDir(dir.path()).mkdir(u"todo.dat"_s));
        const ToDoBook unreadable(dir.filePath(u"todo.dat"_s));
        const TodoTasks read = unreadable.read();
        QVERIFY(!read.ok());
        QVERIFY2(read.error.contains(u"todo.dat"_s), qPrintable(read.error));
        QVERIFY(!unreadable.listing().ok());
        QVERIFY(!unreadable.task(0).ok());
        QVERIFY(!unreadable.reminders().error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestToDoBook)
#include "tst_todobook.moc"
