// The file formats on their own: what each dialect that other programs
// write reads as, what Zarn writes, that a round trip keeps every
// character, that damaged input names its line and yields nothing, and
// that independent readers (python3-vobject, python3-icalendar) read what
// Zarn writes.

#include "InteropKit.h"

#include "interop/Csv.h"
#include "interop/ICalTasks.h"
#include "interop/Markdown.h"
#include "interop/TextCodec.h"
#include "interop/VCard.h"
#include "todo/ToDoBook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

using namespace zarn;
using namespace zarn::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Flattens a contact into the ten fields in the order every expected row in the data tables below
// uses: first name, last name, street, city, state, ZIP code, area code, phone, e-mail, web site.
// The UID is not among them, so comparisons built on this list ignore it.
QStringList fieldsOf(const Contact& c)
{
    return {c.firstName, c.lastName, c.street, c.city, c.state, c.zipCode, c.areaCode, c.phoneNum, c.email, c.webSite};
}

// The inverse of fieldsOf: position i of the list fills the i-th field in the same order.
// QStringList::value returns an empty string past the end, so a shorter list leaves the trailing
// fields empty.
Contact contactOf(const QStringList& f)
{
    return {f.value(0), f.value(1), f.value(2), f.value(3), f.value(4), f.value(5), f.value(6), f.value(7), f.value(8), f.value(9)};
}

// Reduces a parse result to one ten-field list per contact, in file order. It drops each contact's
// line number and UID, so a QCOMPARE against a table row checks only the field values.
QList<QStringList> fieldsOf(const ParsedContacts& parsed)
{
    QList<QStringList> out;
    for (const IncomingContact& c : parsed.contacts)
        out.append(fieldsOf(c.contact));
    return out;
}

// Contacts that exercise the escapes and the folding: separators of every
// format, long lines, characters beyond 16 bits.
QList<Contact> trickyContacts()
{
    // The separators each format must escape: the vCard component separator ';' and the CSV ',' in
    // the first street. Also a contact with only a first name and a phone, a backslash and double
    // quotes, a street past 75 bytes that forces folding, and characters beyond 16 bits (the emoji
    // in the last name). The last web address holds ',', ';' and '\' together.
    return {
        contactOf({u"John"_s, u"van Dyke"_s, u"1 Long Road; Rear, Suite 4"_s, u"Springfield"_s, u"IL"_s, u"62701"_s,
                   u"217"_s, u"555-0123"_s, u"john@example.com"_s, u"www.example.com/~john"_s}),
        contactOf({u"Madonna"_s, QString(), QString(), QString(), QString(), QString(), QString(), u"555 0100"_s,
                   QString(), QString()}),
        contactOf({QString(), u"Nobody"_s, u"Back\\slash \"quoted\" street"_s, u"Zürich"_s, u"ZH"_s, u"8001"_s,
                   QString(), u"(044) 123"_s, QString(), QString()}),
        contactOf({u"Émilie"_s, u"Zoë Dubois-😀"_s,
                   u"Ünïcödé street with a very long name that goes well past the seventy-five byte limit ✓✓✓✓✓✓✓✓"_s,
                   u"東京"_s, u"Kantō"_s, u"100-0001"_s, u"03"_s, u"1234-5678"_s, u"émilie@example.fr"_s,
                   u"https://example.fr/a,b;c\\d"_s}),
    };
}

// 5,000 cards of five lines each, long enough to be read in two parts
// (card i begins on line 5i + 1): a birthday on each of the first half, a
// job title or a note on each of the second; `cards` replaces some.
QByteArray longVCardFile(const QHash<int, QByteArray>& cards = {})
{
    QByteArray out;
    for (int i = 0; i < 5000; ++i) {
        // A replacement from `cards` is used whole when present, so it may break the five-line
        // layout. The default is built on every pass even when it is replaced.
        out += cards.value(i, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Person " + QByteArray::number(i) + "\r\n"
                                  + (i < 2500 ? "BDAY:2000-01-01" : i % 2 ? "NOTE:n" : "TITLE:t")
                                  + "\r\nEND:VCARD\r\n");
    }
    // Of cards 2500 to 4999, odd numbers carry NOTE and even ones TITLE: 1250 of each when nothing
    // is replaced.
    return out;
}

QList<TodoTask> trickyTasks()
{
    // Builds a task from a subject, a text and a priority. Every other field keeps its default, so
    // facts and uid start empty.
    auto task = [](const QString& s, const QString& t, double p) {
        TodoTask task;
        task.subject = s;
        task.text = t;
        task.priority = p;
        return task;
    };
    // Cases: CR LF breaks with ',' and ';' in the text; a fractional priority; a negative one with
    // a text that starts and ends on a line break; a priority far beyond the iCalendar range of 0
    // to 9; a zero priority with non-BMP characters and an empty middle line; and a text holding a
    // backslash and a literal backslash-n, which a reader could mistake for an escape.
    return {task(u"Call the bank"_s, u"About the loan,\r\nand the card; soon."_s, 1),
            task(u"Fraction"_s, QString(), 2.5),
            task(u"Negative"_s, u"\r\nstarts with a blank line\r\n"_s, -3),
            task(u"Huge"_s, u"x"_s, 100000000000000000000.0),
            task(u"Zero ✓ 😀"_s, u"Ünïcödé\r\n\r\nlines"_s, 0),
            task(u"Ten"_s, u"Backslash \\ and \\n literally"_s, 10)};
}

// Runs a python3 script with `path` as its argument; its standard output.
QByteArray runPython(const QString& script, const QString& path, bool* ok)
{
    // The script goes as `-c script path`, so the script finds the file in sys.argv[1].
    QProcess p;
    p.start(pythonProgram(), {u"-c"_s, script, path});
    *ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!*ok)
        qWarning().noquote() << p.readAllStandardError();
    return p.readAllStandardOutput();
}

// Whether python3 can import `module`: a test that asks an independent
// reader is skipped where that reader is not installed.
bool hasPythonModule(const QString& module)
{
    // Runs `import module` with the same timeout and exit checks as runPython. An ImportError
    // makes python3 exit non-zero, which yields false and lets the caller QSKIP.
    QProcess p;
    p.start(pythonProgram(), {u"-c"_s, u"import "_s + module});
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The headings a CommonMark reader (md4c, as Qt's text document reads
// Markdown) finds in `markdown`, in order, with their levels.
QStringList commonMarkHeadings(const QByteArray& markdown)
{
    // Sizing the headings' fonts without a screen only warns.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // Only for the duration of setMarkdown, the previous handler is swapped for one that drops
    // every message, and it is restored right after. Other warnings in the test run therefore
    // still reach the log.
    QTextDocument doc;
    doc.setMarkdown(QString::fromUtf8(markdown), QTextDocument::MarkdownDialectCommonMark);
    qInstallMessageHandler(previous);
    // Each block with a heading level above zero gives "level text", for example "1 Shopping". A
    // heading with no text is not listed.
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        if (b.blockFormat().headingLevel() > 0 && !b.text().isEmpty())
            out.append(u"%1 %2"_s.arg(b.blockFormat().headingLevel()).arg(b.text()));
    return out;
}

// Due moments in UTC as python3-icalendar reads the DUE of each VTODO of
// the file (a date alone as it stands).
QStringList icalendarDueMoments(const QByteArray& calendar, bool* ok)
{
    // The temporary directory, and the file written into it, are deleted when the function
    // returns, after runPython has finished.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"due.ics"_s);
    QFile f(path);
    // A failed open or a short write reports *ok = false without starting python3.
    if (!f.open(QIODevice::WriteOnly) || f.write(calendar) != calendar.size()) {
        *ok = false;
        return {};
    }
    f.close();
    // For each VTODO the script prints one ISO line. A date-time is first converted to UTC
    // (+00:00); a plain date prints as YYYY-MM-DD. A VTODO without DUE makes `.dt` raise, so the
    // script exits non-zero and *ok turns false.
    const QString script = uR"(
import sys, datetime, icalendar
with open(sys.argv[1], 'rb') as f:
    cal = icalendar.Calendar.from_ical(f.read())
for todo in cal.walk('VTODO'):
    due = todo.get('DUE').dt
    if isinstance(due, datetime.datetime):
        due = due.astimezone(datetime.timezone.utc)
    print(due.isoformat())
)"_s;
    // Splitting with SkipEmptyParts drops the empty piece after the last newline, so the list
    // holds exactly one entry per VTODO printed.
    return QString::fromUtf8(runPython(script, path, ok)).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// QTest runs these private slots in declaration order. A slot named X_data fills the table that
// X's QFETCH reads, and X runs once per row.
class TestFormats : public QObject
{
    Q_OBJECT

private slots:
    // ------------------------------------------------------------ vCard

    void vcardDialects_data()
    {
        // The fixture's name, each contact's ten fields in fieldsOf order, the loss report lines
        // in the order the reader gives them, and the line each contact's card begins on.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QList<QStringList>>("contacts");
        QTest::addColumn<QStringList>("losses");
        QTest::addColumn<QList<int>>("lines");

        QTest::newRow("2.1 quoted-printable, charsets, base64 photo")
            << u"vcard21-quoted-printable.vcf"_s
            << QList<QStringList>{
                   {u"Jürgen"_s, u"Müller"_s, u"Straße der Einheit 7, Hinterhaus"_s, u"München"_s, u"Bayern"_s,
                    u"80331"_s, u"089"_s, u"123456"_s, u"juergen@example.de"_s, QString()},
                   {u"Anna"_s, u"Smith"_s, QString(), QString(), QString(), QString(), QString(), u"555-0199"_s,
                    QString(), u"http://anna.example.com/"_s}}
            << QStringList{u"1 contact had more than one phone number; the first was kept"_s,
                           u"1 contact had a country in the address; it was not kept"_s,
                           u"1 contact had a title before or after the name (such as Dr. or Jr.); it was not kept"_s,
                           u"1 contact had a note; it was not kept"_s,
                           u"1 contact had a photo; it was not kept"_s}
            << QList<int>{1, 12};
        // Folded lines are joined back into one value, such as the web address folded twice.
        // Escaped ';' and ',' inside the street come back as plain characters.
        QTest::newRow("3.0 folded, escapes, two cards")
            << u"vcard30-folded.vcf"_s
            << QList<QStringList>{
                   {u"John"_s, u"Quincy van Dyke"_s, u"1 Long Road; Rear, Suite 4, 2nd floor"_s, u"Springfield"_s,
                    u"IL"_s, u"62701"_s, u"217"_s, u"555-0123"_s, u"john.van.dyke@example.com"_s,
                    u"https://www.example.com/a-very-long-path/that/goes/on/and/on/so/that/the/line/is/folded/twice/over/the/seventy-five/byte/limit/of/the/format/index.html"_s},
                   {u"Madonna"_s, QString(), QString(), QString(), QString(), QString(), QString(), u"555 0100"_s,
                    QString(), QString()}}
            << QStringList{u"1 contact had more than one e-mail address; the first was kept"_s,
                           u"1 contact had a birthday; it was not kept"_s,
                           u"1 contact had a note; it was not kept"_s,
                           u"1 contact had an organization; it was not kept"_s}
            << QList<int>{1, 16};
        // vCard 4.0 with group prefixes on property names, a telephone written as a URI and bare
        // LF line ends. The phone comes back without its URI scheme.
        QTest::newRow("4.0 groups, URI phone, LF line ends")
            << u"vcard40-groups.vcf"_s
            << QList<QStringList>{{u"Émilie"_s, u"Zoë Dubois"_s, u"12 rue des Lilas"_s, u"Paris"_s,
                                   u"Île-de-France"_s, u"75011"_s, QString(), u"+33-6-12-34-56-78"_s,
                                   u"emilie@example.fr"_s, QString()}}
            << QStringList{u"1 contact had more than one e-mail address; the first was kept"_s,
                           u"1 contact had a country in the address; it was not kept"_s,
                           u"1 contact had a geographic position; it was not kept"_s}
            << QList<int>{1};
    }

    // Checks four facts of each dialect against one fixture: the parse succeeds, the fields match,
    // the loss lines match, and the start lines match.
    void vcardDialects()
    {
        QFETCH(QString, file);
        QFETCH(QList<QStringList>, contacts);
        QFETCH(QStringList, losses);
        QFETCH(QList<int>, lines);
        const ParsedContacts parsed = parseVCards(readFile(fixture(file)));
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(fieldsOf(parsed), contacts);
        QCOMPARE(parsed.losses.lines(), losses);
        // Collects each contact's line in order, so a shift by one card or one line shows as a
        // different list.
        QList<int> got;
        for (const IncomingContact& c : parsed.contacts)
            got.append(c.line);
        QCOMPARE(got, lines);
    }

    void vcardDamaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // The expected message names both the line where the new card begins and the line of the
        // card left open.
        QTest::newRow("card without END") << readFile(fixture(u"damaged-card-without-end.vcf"_s))
                                          << u"Line 10: a new card begins, but the card of line 6 has no END:VCARD."_s;
        QTest::newRow("broken quoted-printable run")
            << readFile(fixture(u"damaged-broken-quoted-printable.vcf"_s))
            << u"Line 7: broken quoted-printable text: \"=ZZ\" is not \"=\" and two hexadecimal digits."_s;
        // A value that ends in a soft line break ('=') while the next line is END:VCARD. The error
        // names the line where the value began (3), not the END line (4).
        QTest::newRow("quoted-printable run into END")
            << QByteArray("BEGIN:VCARD\r\nVERSION:2.1\r\nNOTE;QUOTED-PRINTABLE:abc=\r\nEND:VCARD\r\n")
            << u"Line 3: broken quoted-printable text: the value that begins here runs into END:VCARD on line 4."_s;
        QTest::newRow("last card without END")
            << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN:A\nEND:VCARD\n\nBEGIN:VCARD\nFN:B\n")
            << u"Line 6: the card that begins here has no END:VCARD."_s;
        QTest::newRow("line without colon") << QByteArray("BEGIN:VCARD\nVERSION:3.0\nFN A\nEND:VCARD\n")
                                            << u"Line 3: \"FN A\" is not a vCard property (NAME:value)."_s;
        QTest::newRow("text outside a card") << QByteArray("BEGIN:VCARD\nFN:A\nEND:VCARD\nFN:B\n")
                                             << u"Line 4: \"FN:B\" stands outside a card (BEGIN:VCARD … END:VCARD)."_s;
        QTest::newRow("unknown version") << QByteArray("BEGIN:VCARD\nVERSION:5.0\nFN:A\nEND:VCARD\n")
                                         << u"Line 2: vCard version \"5.0\" is not supported (2.1, 3.0 and 4.0 are)."_s;
        QTest::newRow("unknown character set")
            << QByteArray("BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=X-NOSUCH:A;B\nEND:VCARD\n")
            << u"Line 3: the character set \"X-NOSUCH\" is not known."_s;
        // A CSV file given to the vCard reader fails on its very first line, not with the "holds
        // no vCard" message.
        QTest::newRow("no card at all") << QByteArray("First Name,Last Name\nA,B\n")
                                        << u"Line 1: \"First Name,Last Name\" is not a vCard property (NAME:value)."_s;
        // With no line at all there is no line to name, so this message carries no "Line N:"
        // prefix.
        QTest::newRow("empty file") << QByteArray() << u"The file holds no vCard (no line BEGIN:VCARD)."_s;
        // A long file is read in two parts at once: the error is the one
        // the whole file gives, wherever it is.
        QTest::newRow("long file, error in its second half")
            << longVCardFile({{4000, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN A\r\nFN:x\r\nEND:VCARD\r\n"}})
            << u"Line 20003: \"FN A\" is not a vCard property (NAME:value)."_s;
        QTest::newRow("long file, errors in both halves")
            << longVCardFile({{100, "BEGIN:VCARD\r\nVERSION:5.0\r\nFN:x\r\nFN:y\r\nEND:VCARD\r\n"},
                              {4000, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN A\r\nFN:x\r\nEND:VCARD\r\n"}})
            << u"Line 502: vCard version \"5.0\" is not supported (2.1, 3.0 and 4.0 are)."_s;
        QTest::newRow("long file, card without END in the middle")
            << longVCardFile({{2499, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nNOTE:y\r\nNOTE:z\r\n"}})
            << u"Line 12501: a new card begins, but the card of line 12496 has no END:VCARD."_s;
        QTest::newRow("long file, last card without END")
            << longVCardFile({{4999, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:x\r\nNOTE:y\r\nNOTE:z\r\n"}})
            << u"Line 24996: the card that begins here has no END:VCARD."_s;
    }

    // The two halves of a long file make one result: every contact in file
    // order, the losses counted over both in the order first met.
    void vcardLongFile()
    {
        // A card with a NOTE and an empty EMAIL but neither FN nor N: it counts as skipped, not as
        // an error.
        const QByteArray nameless = "BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:only a note\r\nEMAIL:\r\nEND:VCARD\r\n";
        // Replaces card 100, in the birthday half, and card 4000, an even card from the second
        // half that would have carried TITLE.
        const ParsedContacts parsed = parseVCards(longVCardFile({{100, nameless}, {4000, nameless}}));
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        // 5000 cards less the two without a name.
        QCOMPARE(parsed.contacts.size(), 4998);
        QCOMPARE(parsed.skipped, 2);
        // FN "Person 99" yields the last name "99". Index 100 already holds card 101, because card
        // 100 was skipped.
        QCOMPARE(parsed.contacts.at(99).contact.lastName, u"99"_s);
        QCOMPARE(parsed.contacts.at(100).contact.lastName, u"101"_s);
        QCOMPARE(parsed.contacts.at(2499).contact.lastName, u"2500"_s);
        QCOMPARE(parsed.contacts.at(2499).line, 12501);
        QCOMPARE(parsed.contacts.last().contact.lastName, u"4999"_s);
        // Counts traced: birthdays are on cards 0–2499 less card 100, giving 2499. Notes are on
        // the 1250 odd cards from 2500 plus the two nameless cards, giving 1252. Job titles are on
        // the 1250 even cards less card 4000, giving 1249. Order of first meeting: birthday (card
        // 0), then note and no name (card 100), then job title (card 2500).
        QCOMPARE(parsed.losses.lines(), (QStringList{u"2499 contacts had a birthday; it was not kept"_s,
                                                     u"1252 contacts had a note; it was not kept"_s,
                                                     u"2 cards had no name; they were not imported"_s,
                                                     u"1249 contacts had a job title; it was not kept"_s}));
    }

    void vcardDamaged()
    {
        // Every damaged input must give exactly the expected message and no contacts, not the
        // contacts read before the error.
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const ParsedContacts parsed = parseVCards(bytes);
        QCOMPARE(parsed.error, error);
        QVERIFY(parsed.contacts.isEmpty());
    }

    // A card beyond kMaxVCardBytes is refused, naming its line; one of the
    // limit reads.
    void vcardLimit_data()
    {
        // Size counted from the B of BEGIN:VCARD to the D of END:VCARD; the CR LF after it is not
        // counted.
        QTest::addColumn<qsizetype>("cardBytes"); // BEGIN:VCARD to the end of END:VCARD
        QTest::addColumn<QString>("error");
        // A card of exactly kMaxVCardBytes must parse, and so the expected error is empty.
        QTest::newRow("card of the limit") << kMaxVCardBytes << QString();
        QTest::newRow("card beyond the limit")
            << kMaxVCardBytes + 1 << u"Line 5: the card that begins here is larger than 10 MiB, the most Zarn reads of one card."_s;
    }

    void vcardLimit()
    {
        QFETCH(qsizetype, cardBytes);
        QFETCH(QString, error);
        // The big card is head, then n-filler, then tail. The filler length cardBytes −
        // head.size() − tail.size() makes that card exactly cardBytes long.
        const QByteArray head = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Big Note\r\nNOTE:";
        const QByteArray tail = "\r\nEND:VCARD";
        // A small card comes before the big one. When the big card is refused, the small one must
        // not come back either, so the count below is 0 on error and 2 otherwise.
        const QByteArray bytes = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nEND:VCARD\r\n" + head
                                 + QByteArray(cardBytes - head.size() - tail.size(), 'n') + tail + "\r\n";
        const ParsedContacts parsed = parseVCards(bytes);
        QCOMPARE(parsed.error, error);
        QCOMPARE(parsed.contacts.size(), error.isEmpty() ? 2 : 0);
    }

    void vcardRoundTrip_data()
    {
        // The enum is carried as an int and cast back with VCardVersion(version).
        QTest::addColumn<int>("version");
        QTest::newRow("3.0") << int(VCardVersion::V3);
        QTest::newRow("4.0") << int(VCardVersion::V4);
    }

    void vcardRoundTrip()
    {
        QFETCH(int, version);
        const QList<Contact> contacts = trickyContacts();
        // The stamp argument is left out here; vcardIdentity passes one explicitly.
        const QByteArray bytes = formatVCards(contacts, VCardVersion(version));
        // Every line ends in CR LF and holds at most 75 bytes.
        for (const QByteArray& line : bytes.split('\n')) {
            if (line.isEmpty())
                continue;
            QVERIFY2(line.endsWith('\r'), line.constData());
            // The 75-octet limit counts bytes, not characters, without the CR. Folding must count
            // the three bytes of each ✓ and the four of 😀 in the long street.
            QVERIFY2(line.size() - 1 <= 75, line.constData());
            // No fold may cut a multi-byte UTF-8 sequence in two.
            QVERIFY(isValidUtf8(line));
        }
        const ParsedContacts parsed = parseVCards(bytes);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.contacts.size(), contacts.size());
        for (qsizetype i = 0; i < contacts.size(); ++i)
            QCOMPARE(fieldsOf(parsed.contacts.at(i).contact), fieldsOf(contacts.at(i)));
        // Everything written must read back with no loss line, so nothing the writer emits is
        // reported as dropped.
        QVERIFY(parsed.losses.isEmpty());
    }

    void vcardPhoneSplit_data()
    {
        // Each row adds one or two properties to a card that has an FN. The expected area code and
        // phone show how a TEL value is split.
        QTest::addColumn<QByteArray>("properties");
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("phone");
        QTest::newRow("other program, area in parentheses") << QByteArray("TEL:(555) 123-4567") << u"555"_s << u"123-4567"_s;
        // With no parentheses, the whole number stays in the phone and no area code is taken.
        QTest::newRow("other program, no area") << QByteArray("TEL:+1 555 123 4567") << QString() << u"+1 555 123 4567"_s;
        // An empty X-ZARN-AREA-CODE says the contact had no area code. A phone written in
        // parentheses is then kept whole, not split.
        QTest::newRow("Zarn, number in parentheses kept")
            << QByteArray("TEL:(555) 123\r\nX-ZARN-AREA-CODE:") << QString() << u"(555) 123"_s;
        // The stored area code "0" matches the parenthesised prefix of "(0) 1", so the split is
        // "0" and "1".
        QTest::newRow("Zarn, area code") << QByteArray("TEL:(0) 1\r\nX-ZARN-AREA-CODE:0") << u"0"_s << u"1"_s;
        // The stored area code 217 no longer matches the TEL's "(030)". The TEL is taken as the
        // newer truth and split as a foreign phone would be.
        QTest::newRow("changed in another program: the phone wins")
            << QByteArray("TEL:(030) 999\r\nX-ZARN-AREA-CODE:217") << u"030"_s << u"999"_s;
    }

    void vcardPhoneSplit()
    {
        QFETCH(QByteArray, properties);
        QFETCH(QString, area);
        QFETCH(QString, phone);
        // Each property row sits between a fixed FN and END. A row of two properties brings its
        // own CR LF between them.
        const ParsedContacts parsed = parseVCards("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A B\r\n" + properties + "\r\nEND:VCARD\r\n");
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.contacts.size(), 1);
        QCOMPARE(parsed.contacts.first().contact.areaCode, area);
        QCOMPARE(parsed.contacts.first().contact.phoneNum, phone);
    }

    void vcardUtf16AndWindows1252()
    {
        // N is last;first;…, so the contact reads first name Jörg and last name Müller.
        const QString card = u"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Müller;Jörg;;;\r\nEND:VCARD\r\n"_s;
        // UTF-16 little-endian with a byte order mark, as some programs write vCards.
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
        const QByteArray wide = utf16.encode(card);
        // ü and ö have the same single bytes in Latin-1 and Windows-1252, so this array stands for
        // a Windows-1252 file without a 0x80–0x9F byte.
        QByteArray ansi = card.toLatin1(); // the same bytes as Windows-1252 here
        for (const QByteArray& bytes : {wide, ansi}) {
            const ParsedContacts parsed = parseVCards(bytes);
            QVERIFY2(parsed.ok(), qPrintable(parsed.error));
            // mid(0, 2) is first name, then last name, in fieldsOf order.
            QCOMPARE(fieldsOf(parsed.contacts.first().contact).mid(0, 2), (QStringList{u"Jörg"_s, u"Müller"_s}));
        }
    }

    void vcardWithoutName()
    {
        // The first card has only an e-mail address. The second has no VERSION line but does have
        // FN, and it is the one contact read.
        const ParsedContacts parsed =
            parseVCards("BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:a@b\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:X\r\nEND:VCARD\r\n");
        QVERIFY(parsed.ok());
        QCOMPARE(parsed.contacts.size(), 1);
        QCOMPARE(parsed.skipped, 1);
        QCOMPARE(parsed.losses.lines(), QStringList{u"1 card had no name; it was not imported"_s});
    }

    // Of several phones and e-mail addresses, the one the card prefers is
    // kept, however its version says so; the others are reported.
    void vcardPreferred_data()
    {
        // Each card has three or two phones and two e-mail addresses. The expected values show
        // which one the preference marks select.
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        // 3.0: pref is one TYPE value among others, given in a repeated TYPE parameter or in a
        // comma list with any case (PREF).
        QTest::newRow("3.0 TYPE=pref")
            << QByteArray("VERSION:3.0\r\nFN:Ann Lee\r\nTEL;TYPE=HOME:555-0001\r\nTEL;TYPE=CELL;TYPE=pref:555-0002\r\n"
                          "TEL;TYPE=WORK:555-0003\r\nEMAIL;TYPE=INTERNET:a@example.com\r\n"
                          "EMAIL;TYPE=INTERNET,PREF:b@example.com\r\n")
            << u"555-0002"_s << u"b@example.com"_s;
        // 4.0: the lowest PREF number wins, whatever the order. The tel: URI scheme is dropped
        // from the value.
        QTest::newRow("4.0 PREF=1 before PREF=2")
            << QByteArray("VERSION:4.0\r\nFN:Ann Lee\r\nTEL;VALUE=uri;PREF=2:tel:555-0001\r\nTEL;VALUE=uri;PREF=1:tel:555-0002\r\n"
                          "EMAIL;PREF=3:a@example.com\r\nEMAIL;TYPE=work;PREF=1:b@example.com\r\n")
            << u"555-0002"_s << u"b@example.com"_s;
        // A quoted TYPE list containing pref selects the second phone. Neither e-mail is marked,
        // so the first one stays.
        QTest::newRow("4.0 quoted type list")
            << QByteArray("VERSION:4.0\r\nFN:Ann Lee\r\nTEL:555-0001\r\nTEL;TYPE=\"cell,pref\":555-0002\r\n"
                          "EMAIL:a@example.com\r\nEMAIL:b@example.com\r\n")
            << u"555-0002"_s << u"a@example.com"_s;
        // 2.1 writes PREF as a bare parameter with no TYPE=.
        QTest::newRow("2.1 bare PREF")
            << QByteArray("VERSION:2.1\r\nN:Lee;Ann\r\nTEL;HOME:555-0001\r\nTEL;CELL;PREF:555-0002\r\n"
                          "EMAIL;INTERNET:a@example.com\r\nEMAIL;INTERNET;PREF:b@example.com\r\n")
            << u"555-0002"_s << u"b@example.com"_s;
        // With no preference marked, the first of each is kept.
        QTest::newRow("none preferred: the first")
            << QByteArray("VERSION:3.0\r\nFN:Ann Lee\r\nTEL:555-0001\r\nTEL:555-0002\r\n"
                          "EMAIL:a@example.com\r\nEMAIL:b@example.com\r\n")
            << u"555-0001"_s << u"a@example.com"_s;
    }

    void vcardPreferred()
    {
        QFETCH(QByteArray, card);
        QFETCH(QString, phone);
        QFETCH(QString, email);
        // Each row's card text ends in CR LF, so END:VCARD follows directly.
        const ParsedContacts parsed = parseVCards("BEGIN:VCARD\r\n" + card + "END:VCARD\r\n");
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.contacts.size(), 1);
        QCOMPARE(parsed.contacts.first().contact.phoneNum, phone);
        QCOMPARE(parsed.contacts.first().contact.email, email);
        // Every row has extra phones and e-mails, so every row reports the same two loss lines.
        QCOMPARE(parsed.losses.lines(), (QStringList{u"1 contact had more than one phone number; the first was kept"_s,
                                                     u"1 contact had more than one e-mail address; the first was kept"_s}));
    }

    // Each card names Zarn, carries the export's time and a UID: the
    // contact's own, else one that follows from the name, the same in
    // every export of the same list (two namesakes apart). Reading the
    // cards gives the UIDs back.
    void vcardIdentity_data()
    {
        // Reuses the 3.0 and 4.0 rows of the round trip.
        vcardRoundTrip_data();
    }

    void vcardIdentity()
    {
        QFETCH(int, version);
        // Only the first two tricky contacts are used: John gets a UID of his own, while Madonna
        // has none and gets one derived from her.
        QList<Contact> contacts = trickyContacts().mid(0, 2);
        contacts[0].uid = u"urn:uuid:6f1d7a52-51a3-4bd6-9e0c-3b1b7c5e2a10"_s;
        // A copy of Madonna: two contacts with the same fields must still get different UIDs.
        contacts.append(contacts.at(1)); // a namesake
        // 14:30:05 in Berlin in May is summer time, UTC+2, so REV must read 12:30:05 UTC.
        const QDateTime stamp(QDate(2024, 5, 6), QTime(14, 30, 5), QTimeZone("Europe/Berlin"));
        const QByteArray bytes = formatVCards(contacts, VCardVersion(version), stamp);
        // One PRODID and one REV per card, three in all.
        QCOMPARE(bytes.count("PRODID:-//Zarn//Zarn 2.1//EN\r\n"), contacts.size());
        QCOMPARE(bytes.count("REV:20240506T123005Z\r\n"), contacts.size());
        QVERIFY(bytes.contains("UID:urn:uuid:6f1d7a52-51a3-4bd6-9e0c-3b1b7c5e2a10\r\n"));
        const ParsedContacts parsed = parseVCards(bytes);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QVERIFY(parsed.losses.isEmpty());
        QCOMPARE(parsed.contacts.size(), 3);
        QCOMPARE(parsed.contacts.at(0).contact.uid, contacts.at(0).uid);
        const QString second = parsed.contacts.at(1).contact.uid;
        const QString third = parsed.contacts.at(2).contact.uid;
        // The two namesakes get UIDs that are non-empty and differ from each other.
        QVERIFY(!second.isEmpty() && !third.isEmpty() && second != third);
        // The UID read back is the one the export wrote, not one the reader made up.
        QVERIFY(bytes.contains("UID:" + second.toUtf8() + "\r\n"));
        // Another export, another time: the same UIDs.
        const QByteArray later = formatVCards(contacts, VCardVersion(version), stamp.addDays(3));
        QCOMPARE(parseVCards(later).contacts.at(1).contact.uid, second);
        QCOMPARE(parseVCards(later).contacts.at(2).contact.uid, third);
    }

    // A web address is a URI, not text: its commas and semicolons stand as
    // they are; only a backslash the reader would take for an escape is
    // doubled. Each reads back exactly.
    void vcardUrlAsUri_data()
    {
        // Each URL with the exact URL line the export must hold, in both 3.0 and 4.0.
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("commas and semicolons") << u"https://example.com/a,b;c?x=1;y=2"_s
                                               << QByteArray("URL:https://example.com/a,b;c?x=1;y=2\r\n");
        // A backslash before "d" could not be read as an escape, so it stays single.
        QTest::newRow("backslash before a letter") << u"https://example.fr/a,b;c\\d"_s
                                                   << QByteArray("URL:https://example.fr/a,b;c\\d\r\n");
        // Before an "n" a single backslash would read as a line break, so it is written doubled
        // (the C++ literal "\\\\" is two bytes).
        QTest::newRow("backslash before an n") << u"file://server/c:\\new,1"_s
                                               << QByteArray("URL:file://server/c:\\\\new,1\r\n");
        // A backslash at the very end of the value is written as it stands.
        QTest::newRow("backslash at the end") << u"https://example.com/\\"_s << QByteArray("URL:https://example.com/\\\r\n");
    }

    void vcardUrlAsUri()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, line);
        Contact c;
        c.firstName = u"Ann"_s;
        c.webSite = url;
        // The same line is expected from both versions, and the URL must read back unchanged from
        // each.
        for (VCardVersion version : {VCardVersion::V3, VCardVersion::V4}) {
            const QByteArray bytes = formatVCards({c}, version);
            QVERIFY2(bytes.contains(line), bytes.constData());
            const ParsedContacts parsed = parseVCards(bytes);
            QVERIFY2(parsed.ok(), qPrintable(parsed.error));
            QCOMPARE(parsed.contacts.first().contact.webSite, url);
        }
    }

    // vCard 2.1 quoted-printable: after a soft line break ("=" at a line's
    // end) the next line goes on the value whole, a blank that begins it
    // included, as python3-vobject reads it too.
    void vcardQuotedPrintableSoftBreak()
    {
        // The street runs over two soft line breaks. The line after the first begins with a blank,
        // and that blank belongs to the value, giving "Mühle 7". The second break splits "Mün"
        // from "chen".
        const QByteArray card = "BEGIN:VCARD\r\n"
                                "VERSION:2.1\r\n"
                                "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen\r\n"
                                "ADR;HOME;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:;;Hinter der Alten M=C3=BChle=\r\n"
                                " 7;M=C3=BCn=\r\n"
                                "chen;Bayern;80331;\r\n"
                                "TEL;CELL:089 123456\r\n"
                                "END:VCARD\r\n";
        const ParsedContacts parsed = parseVCards(card);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.contacts.size(), 1);
        const Contact& c = parsed.contacts.first().contact;
        QCOMPARE(c.street, u"Hinter der Alten Mühle 7"_s);
        QCOMPARE(c.city, u"München"_s);
        QCOMPARE(c.state, u"Bayern"_s);
        QCOMPARE(c.zipCode, u"80331"_s);
        QCOMPARE(c.phoneNum, u"089 123456"_s);

        // Zarn's own reading is checked first, so that part still runs where python3-vobject is
        // missing.
        if (!hasPythonModule(u"vobject"_s))
            QSKIP("python3-vobject is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(u"qp.vcf"_s);
        writeFile(path, card);
        // newline='' hands vobject the CR LF line ends as written. allowQP lets it decode
        // quoted-printable values.
        const QString script = uR"(
import json, sys, vobject
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    card = vobject.readOne(f.read(), allowQP=True)
adr = card.adr.value
print(json.dumps([adr.street, adr.city]))
)"_s;
        bool ok = false;
        // The script prints [street, city] as JSON; a failed run leaves ok false and the array
        // empty.
        const QJsonArray read = QJsonDocument::fromJson(runPython(script, path, &ok)).array();
        QVERIFY(ok);
        QCOMPARE(read.at(0).toString(), c.street);
        QCOMPARE(read.at(1).toString(), c.city);
    }

    // ------------------------------------------------------------ CSV

    void csvRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QList<int>>("lines");
        // Each row gives the text, the expected fields per row and the line each row begins on.
        QTest::newRow("plain") << u"a,b,c\r\n1,2,3\r\n"_s << QList<QStringList>{{u"a"_s, u"b"_s, u"c"_s}, {u"1"_s, u"2"_s, u"3"_s}}
                               << QList<int>{1, 2};
        QTest::newRow("quoted comma, doubled quote")
            << u"\"x, y\",\"say \"\"hi\"\"\"\n"_s << QList<QStringList>{{u"x, y"_s, u"say \"hi\""_s}} << QList<int>{1};
        QTest::newRow("line breaks inside quotes")
            << u"\"one\r\ntwo\",b\r\n\"three\nfour\",c\n"_s
            << QList<QStringList>{{u"one\r\ntwo"_s, u"b"_s}, {u"three\nfour"_s, u"c"_s}} << QList<int>{1, 3};
        // A lone CR ends a line too. Empty fields, including a trailing one, read as empty
        // strings.
        QTest::newRow("lone CR line ends, empty fields")
            << u"a,,\r,b,\r"_s << QList<QStringList>{{u"a"_s, QString(), QString()}, {QString(), u"b"_s, QString()}}
            << QList<int>{1, 2};
        QTest::newRow("blank lines and no last line end")
            << u"a\n\n\nb"_s << QList<QStringList>{{u"a"_s}, {u"b"_s}} << QList<int>{1, 4};
        QTest::newRow("empty quoted field") << u"\"\",x\n"_s << QList<QStringList>{{QString(), u"x"_s}} << QList<int>{1};
    }

    void csvRead()
    {
        QFETCH(QString, text);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<int>, lines);
        // readCsv works on text already decoded; parseContactsCsv below takes bytes.
        const CsvTable table = readCsv(text);
        QVERIFY2(table.ok(), qPrintable(table.error));
        QList<QStringList> got;
        QList<int> gotLines;
        for (const CsvRow& r : table.rows) {
            got.append(r.fields);
            gotLines.append(r.line);
        }
        QCOMPARE(got, rows);
        QCOMPARE(gotLines, lines);
    }

    void csvDamaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("row with too few columns") << readFile(fixture(u"damaged-short-row.csv"_s))
                                                  << u"Line 3: the row has 2 fields, but the header row names 3 columns."_s;
        QTest::newRow("quote never closed") << QByteArray("First Name,Last Name\nA,B\n\"C,D\nE,F\n")
                                            << u"Line 3: the quoted field that begins here is never closed."_s;
        QTest::newRow("text after the closing quote") << QByteArray("First Name,Last Name\n\"A\"x,B\n")
                                                      << u"Line 2: text follows the closing quote of a field (a quote inside a field must be doubled)."_s;
        QTest::newRow("too many filled columns") << QByteArray("First Name,Last Name\nA,B,C\n")
                                                 << u"Line 2: the row has 3 fields, but the header row names only 2 columns."_s;
        // A header with no column Zarn recognises is refused rather than read as empty contacts.
        QTest::newRow("no known column") << QByteArray("Foo,Bar\n1,2\n")
                                         << u"Line 1: the header row names no column Zarn knows (such as First Name, Last Name, E-mail or Phone)."_s;
        // A UTF-8 byte order mark alone counts as an empty file.
        QTest::newRow("empty") << QByteArray("\xEF\xBB\xBF")
                               << u"The file is empty: a CSV file of contacts starts with a header row naming its columns."_s;
    }

    void csvDamaged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        // A damaged file must give exactly this message and no contacts.
        const ParsedContacts parsed = parseContactsCsv(bytes);
        QCOMPARE(parsed.error, error);
        QVERIFY(parsed.contacts.isEmpty());
    }

    void csvCommonExport()
    {
        const QByteArray bytes = readFile(fixture(u"contacts-bom-quoted.csv"_s));
        // The fixture starts with the UTF-8 byte order mark, which must not end up in the first
        // column's title.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const ParsedContacts parsed = parseContactsCsv(bytes);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(fieldsOf(parsed),
                 (QList<QStringList>{
                     {u"Ada"_s, u"Lovelace"_s, u"12 St James's Square, Apt 3"_s, u"London"_s, QString(), u"SW1Y 4JH"_s,
                      QString(), u"+44 20 7946 0000"_s, u"ada@example.org"_s, u"https://ada.example.org"_s},
                     {u"Charles"_s, u"Babbage"_s, u"1 Dorset Street, Marylebone"_s, u"London"_s, QString(), u"W1U 4EG"_s,
                      QString(), u"07700 900123"_s, u"charles@example.org"_s, QString()},
                     {u"Grace"_s, u"\"Amazing\" Brewster Hopper"_s, QString(), QString(), QString(), QString(), u"212"_s,
                      u"555-0111"_s, u"grace@example.com"_s, QString()}}));
        QCOMPARE(parsed.losses.lines(),
                 (QStringList{u"1 contact had a value under \"Birthday\"; it was not kept"_s,
                              u"1 contact had more than one e-mail address; the first was kept"_s,
                              u"1 contact had more than one postal address; the first was kept"_s}));
        QCOMPARE(parsed.contacts.at(2).line, 5); // the row before it spans two lines
    }

    void csvHeaderNames_data()
    {
        // A header row and one data row per case, with the ten fields the row must give.
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("contact");
        // Google's "E-mail 1 - Value" holds two addresses joined by " ::: "; only the first is
        // kept. Google's own "* myContacts" group is not a field.
        QTest::newRow("Google")
            << u"Name,Given Name,Family Name,E-mail 1 - Type,E-mail 1 - Value,Phone 1 - Type,Phone 1 - Value,Address 1 - Street,Address 1 - City,Address 1 - Region,Address 1 - Postal Code,Website 1 - Value,Group Membership"_s
            << u"Ann Lee,Ann,Lee,* Home,ann@example.com ::: ann2@example.com,Mobile,555 1234,2 Elm St,Dover,DE,19901,example.com/ann,* myContacts"_s
            << QStringList{u"Ann"_s, u"Lee"_s, u"2 Elm St"_s, u"Dover"_s, u"DE"_s, u"19901"_s, QString(), u"555 1234"_s,
                           u"ann@example.com"_s, u"example.com/ann"_s};
        // Thunderbird's "Home Address 2" is joined to the street with ", ".
        QTest::newRow("Thunderbird")
            << u"First Name,Last Name,Display Name,Primary Email,Home Address,Home Address 2,Home City,Home State,Home ZipCode,Home Phone,Web Page 1"_s
            << u"Bo,Ek,Bo Ek,bo@example.se,Storgatan 1,Lgh 1102,Lund,Skåne,22100,046-123 45,https://bo.example.se"_s
            << QStringList{u"Bo"_s, u"Ek"_s, u"Storgatan 1, Lgh 1102"_s, u"Lund"_s, u"Skåne"_s, u"22100"_s, QString(),
                           u"046-123 45"_s, u"bo@example.se"_s, u"https://bo.example.se"_s};
        // Zarn's own header with semicolons. The area code "(0)" and the phone "(1) 2" stay as
        // written, with no splitting.
        QTest::newRow("Zarn's own, semicolons")
            << u"First Name;Last Name;Street;City;State;Postal Code;Area Code;Phone;E-mail;Web Page"_s
            << u"Cy;Oh;1 Rd;Ay;ST;123;(0);(1) 2;c@o;w"_s
            << QStringList{u"Cy"_s, u"Oh"_s, u"1 Rd"_s, u"Ay"_s, u"ST"_s, u"123"_s, u"(0)"_s, u"(1) 2"_s, u"c@o"_s, u"w"_s};
        QTest::newRow("a first name with a line break and a blank")
            << u"First Name,Last Name"_s << u"\"Mary\r\nAnn Lou\",Smith"_s
            << QStringList{u"Mary,"_s, u"Ann Lou Smith"_s, QString(), QString(), QString(), QString(), QString(),
                           QString(), QString(), QString()};
        // Tab separators. "Full Name" is split at its first blank into first name "Di" and last
        // name "Vo Xu".
        QTest::newRow("full name only, tab separated") << u"Full Name\tEmail Address\tZIP"_s << u"Di Vo Xu\td@x\t9"_s
            << QStringList{u"Di"_s, u"Vo Xu"_s, QString(), QString(), QString(), u"9"_s, QString(), QString(), u"d@x"_s, QString()};
        QTest::newRow("Outlook, German")
            << u"Vorname,Nachname,Telefon geschäftlich,E-Mail-Adresse,Straße geschäftlich,Ort geschäftlich,Postleitzahl geschäftlich"_s
            << u"Jürgen,Möller,0221 99887,juergen@example.com,Hauptstraße 5,Köln,50667"_s
            << QStringList{u"Jürgen"_s, u"Möller"_s, u"Hauptstraße 5"_s, u"Köln"_s, QString(), u"50667"_s, QString(),
                           u"0221 99887"_s, u"juergen@example.com"_s, QString()};
        // "Weitere Vornamen" joins the last name as "Lena Berg", and "Straße privat 2" is joined
        // to the street.
        QTest::newRow("Outlook, German, the home address and its second line")
            << u"Vorname;Weitere Vornamen;Nachname;Straße privat;Straße privat 2;Ort privat;Bundesland/Kanton privat;Postleitzahl privat;Mobiltelefon;Webseite"_s
            << u"Anna;Lena;Berg;Am Hang 3;Hinterhaus;Bern;BE;3011;079 555 01 02;anna.example.ch"_s
            << QStringList{u"Anna"_s, u"Lena Berg"_s, u"Am Hang 3, Hinterhaus"_s, u"Bern"_s, u"BE"_s, u"3011"_s, QString(),
                           u"079 555 01 02"_s, QString(), u"anna.example.ch"_s};
        // The French fax column (Télécopie) holds a number, but the phone comes from "Téléphone
        // (bureau)".
        QTest::newRow("Outlook, French")
            << u"Prénom,Nom,Rue (bureau),Ville (bureau),Dép/Région (bureau),Code postal (bureau),Télécopie (bureau),Téléphone (bureau),Adresse de messagerie,Page Web"_s
            << u"Émilie,Dubois,10 rue de la Paix,Paris,IDF,75002,01 23 45 67 80,01 23 45 67 89,emilie@example.fr,https://example.fr"_s
            << QStringList{u"Émilie"_s, u"Dubois"_s, u"10 rue de la Paix"_s, u"Paris"_s, u"IDF"_s, u"75002"_s, QString(),
                           u"01 23 45 67 89"_s, u"emilie@example.fr"_s, u"https://example.fr"_s};
        // An empty "Segundo nombre" adds nothing, so the last name stays "García Pérez" with no
        // stray blank.
        QTest::newRow("Outlook, Spanish")
            << u"Nombre,Segundo nombre,Apellidos,Calle del trabajo,Ciudad de trabajo,Provincia o estado de trabajo,Código postal del trabajo,Teléfono del trabajo,Dirección de correo electrónico,Página web"_s
            << u"Lucía,,García Pérez,Gran Vía 1,Madrid,Madrid,28013,91 123 45 67,lucia@example.es,example.es"_s
            << QStringList{u"Lucía"_s, u"García Pérez"_s, u"Gran Vía 1"_s, u"Madrid"_s, u"Madrid"_s, u"28013"_s, QString(),
                           u"91 123 45 67"_s, u"lucia@example.es"_s, u"example.es"_s};
        // Google labels phone 1 "Home Fax", so phone 2 ("Mobile") becomes the phone.
        QTest::newRow("Google, labels and a phone labelled as a fax")
            << u"First Name,Last Name,Labels,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value"_s
            << u"Cy,Oh,* myContacts,Home Fax,555 0001,Mobile,555 0002"_s
            << QStringList{u"Cy"_s, u"Oh"_s, QString(), QString(), QString(), QString(), QString(), u"555 0002"_s, QString(),
                           QString()};
    }

    void csvHeaderNames()
    {
        QFETCH(QString, header);
        QFETCH(QString, row);
        QFETCH(QStringList, contact);
        // The header and the row are joined with CR LF and encoded as UTF-8 bytes.
        const ParsedContacts parsed = parseContactsCsv((header + u"\r\n"_s + row + u"\r\n"_s).toUtf8());
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.contacts.size(), 1);
        QCOMPARE(fieldsOf(parsed.contacts.first().contact), contact);
    }

    void csvRoundTrip()
    {
        const QList<Contact> contacts = trickyContacts();
        const QByteArray bytes = formatContactsCsv(contacts);
        // The CSV export starts with the UTF-8 byte order mark.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const ParsedContacts parsed = parseContactsCsv(bytes);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.contacts.size(), contacts.size());
        for (qsizetype i = 0; i < contacts.size(); ++i)
            QCOMPARE(fieldsOf(parsed.contacts.at(i).contact), fieldsOf(contacts.at(i)));
        // All ten fields of every tricky contact survive the export, and nothing is reported as
        // lost.
        QVERIFY(parsed.losses.isEmpty());
    }

    // Whole exports as the programs write them: every column of Outlook
    // (in English and, in Windows-1252, in German) and of Google, with the
    // values they write into every row.
    void csvWholeExports_data()
    {
        // The fixture's name, the expected contacts and the expected loss lines in order.
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QList<QStringList>>("contacts");
        QTest::addColumn<QStringList>("losses");
        QTest::newRow("Outlook, English")
            << u"outlook-english.csv"_s
            << QList<QStringList>{{u"John"_s, u"Smith"_s, u"1 Main St"_s, u"Springfield"_s, u"IL"_s, u"62701"_s, u"217"_s,
                                   u"555-0100"_s, u"john@example.com"_s, u"www.acme.example"_s},
                                  {u"Maria"_s, u"Elena Lopez"_s, u"22 Oak Ave, Apt 5"_s, u"Dover"_s, u"DE"_s, u"19901"_s,
                                   QString(), u"302-555-0123"_s, u"maria@example.org"_s, QString()}}
            << QStringList{u"1 contact had a country in the address; it was not kept"_s,
                           u"2 contacts had a fax number; it was not kept"_s,
                           u"1 contact had a value under \"Company\"; it was not kept"_s,
                           u"1 contact had a value under \"Job Title\"; it was not kept"_s,
                           u"1 contact had a value under \"Birthday\"; it was not kept"_s,
                           u"1 contact had a value under \"Gender\"; it was not kept"_s};
        // The German export is read from Windows-1252 bytes, and its umlauts and ß must come
        // through.
        QTest::newRow("Outlook, German, Windows-1252")
            << u"outlook-german-windows1252.csv"_s
            << QList<QStringList>{{u"Jürgen"_s, u"Müller"_s, u"Hauptstraße 5"_s, u"Köln"_s, QString(), u"50667"_s,
                                   QString(), u"0221 99887"_s, u"juergen@example.de"_s, QString()},
                                  {u"Grete"_s, u"Schäfer"_s, u"Gartenweg 2"_s, u"Ulm"_s, QString(), u"89073"_s, QString(),
                                   QString(), u"grete@example.com"_s, QString()}}
            << QStringList{u"1 contact had more than one phone number; the first was kept"_s,
                           u"1 contact had a country in the address; it was not kept"_s,
                           u"1 contact had a fax number; it was not kept"_s,
                           u"1 contact had a value under \"Firma\"; it was not kept"_s,
                           u"1 contact had a value under \"Kategorien\"; it was not kept"_s};
        QTest::newRow("Google")
            << u"google-english.csv"_s
            << QList<QStringList>{{u"Ann"_s, u"Lee"_s, u"2 Elm St"_s, u"Dover"_s, u"DE"_s, u"19901"_s, QString(),
                                   u"555 1234"_s, u"ann@example.com"_s, u"example.com/ann"_s},
                                  {u"Bob"_s, u"Stone"_s, QString(), QString(), QString(), QString(), QString(),
                                   u"555 2000"_s, u"bob@example.com"_s, QString()}}
            << QStringList{u"1 contact had a fax number; it was not kept"_s,
                           u"1 contact had a group membership; it was not kept"_s};
    }
    void csvWholeExports()
    {
        QFETCH(QString, fixture);
        QFETCH(QList<QStringList>, contacts);
        QFETCH(QStringList, losses);
        // The QString named fixture shadows the helper of the same name, so the helper is called
        // with its namespace.
        const ParsedContacts parsed = parseContactsCsv(readFile(zarn::testing::fixture(fixture)));
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(fieldsOf(parsed), contacts);
        QCOMPARE(parsed.losses.lines(), losses);
    }

    // A fax is never the phone, wherever its column stands and however
    // the program names it.
    void csvFaxIsNeverThePhone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QStringList>("losses");
        // In every row below that holds a fax value, the only loss is that fax.
        const QString fax = u"1 contact had a fax number; it was not kept"_s;
        // The fax column comes first and the phone column after it; the phone is still taken.
        QTest::newRow("fax before the phone") << u"First Name,Business Fax,Business Phone\nA,555 0001,555 0002\n"_s
                                              << u"555 0002"_s << QStringList{fax};
        QTest::newRow("fax after the phone") << u"First Name,Home Phone,Home Fax\nA,555 0002,555 0001\n"_s << u"555 0002"_s
                                             << QStringList{fax};
        // With only a fax, the phone stays empty rather than taking the fax.
        QTest::newRow("a fax only") << u"First Name,Other Fax\nA,555 0001\n"_s << QString() << QStringList{fax};
        QTest::newRow("Fax Number") << u"First Name,Fax Number,Phone\nA,555 0001,555 0002\n"_s << u"555 0002"_s
                                    << QStringList{fax};
        QTest::newRow("German") << u"Vorname,Fax geschäftlich,Telefon geschäftlich\nA,555 0001,555 0002\n"_s
                                << u"555 0002"_s << QStringList{fax};
        QTest::newRow("French") << u"Prénom,Télécopie (domicile),Téléphone (domicile)\nA,555 0001,555 0002\n"_s
                                << u"555 0002"_s << QStringList{fax};
        // In Google's paired columns, the type of phone 1 says "Work Fax", so phone 2 is used.
        QTest::newRow("Google type") << u"Given Name,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value\nA,Work Fax,555 0001,Work,555 0002\n"_s
                                     << u"555 0002"_s << QStringList{fax};
        // "* Mobile" carries Google's star mark and is still a phone type, so there is no loss.
        QTest::newRow("Google type, a phone after all") << u"Given Name,Phone 1 - Type,Phone 1 - Value\nA,* Mobile,555 0001\n"_s
                                                        << u"555 0001"_s << QStringList();
        // An empty fax column is no loss.
        QTest::newRow("an empty fax column") << u"First Name,Business Fax,Business Phone\nA,,555 0002\n"_s << u"555 0002"_s
                                             << QStringList();
    }
    void csvFaxIsNeverThePhone()
    {
        QFETCH(QString, text);
        QFETCH(QString, phone);
        QFETCH(QStringList, losses);
        const ParsedContacts parsed = parseContactsCsv(text.toUtf8());
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.contacts.size(), 1);
        QCOMPARE(parsed.contacts.first().contact.phoneNum, phone);
        QCOMPARE(parsed.losses.lines(), losses);
    }

    // What Outlook and Google write into every row is no loss; a real
    // value in the same column still is.
    void csvFillersAreNoLoss_data()
    {
        // A column title, its value, and the expected loss line; an empty loss means none.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("loss"); // empty: none
        // Builds the generic loss line for a column, for example `1 contact had a value under
        // "Private"; it was not kept`.
        const auto under = [](const QString& column) {
            return u"1 contact had a value under \"%1\"; it was not kept"_s.arg(column);
        };
        const QString group = u"1 contact had a group membership; it was not kept"_s;
        QTest::newRow("Private False") << u"Private"_s << u"False"_s << QString();
        QTest::newRow("Private True") << u"Private"_s << u"True"_s << under(u"Private"_s);
        QTest::newRow("Gender Unspecified") << u"Gender"_s << u"Unspecified"_s << QString();
        QTest::newRow("Gender Female") << u"Gender"_s << u"Female"_s << under(u"Gender"_s);
        QTest::newRow("Priority Normal") << u"Priority"_s << u"Normal"_s << QString();
        QTest::newRow("Priority High") << u"Priority"_s << u"High"_s << under(u"Priority"_s);
        QTest::newRow("Sensitivity Normal") << u"Sensitivity"_s << u"Normal"_s << QString();
        QTest::newRow("Sensitivity Private") << u"Sensitivity"_s << u"Private"_s << under(u"Sensitivity"_s);
        QTest::newRow("Birthday 0/0/00") << u"Birthday"_s << u"0/0/00"_s << QString();
        QTest::newRow("Birthday a date") << u"Birthday"_s << u"12/10/1815"_s << under(u"Birthday"_s);
        QTest::newRow("Anniversary 0/0/00") << u"Anniversary"_s << u"0/0/00"_s << QString();
        QTest::newRow("Anniversary a date with zeros") << u"Anniversary"_s << u"10/10/2000"_s << under(u"Anniversary"_s);
        // Initials that match the name Ada Lovelace (A.L.) are a filler; other initials are a real
        // value.
        QTest::newRow("Initials of the name") << u"Initials"_s << u"A.L."_s << QString();
        QTest::newRow("Initials of another name") << u"Initials"_s << u"X.Y."_s << under(u"Initials"_s);
        QTest::newRow("German Privat Aus") << u"Privat"_s << u"Aus"_s << QString();
        QTest::newRow("German Privat Ein") << u"Privat"_s << u"Ein"_s << under(u"Privat"_s);
        QTest::newRow("German Geschlecht") << u"Geschlecht"_s << u"Nicht angegeben"_s << QString();
        QTest::newRow("German Geburtstag") << u"Geburtstag"_s << u"0.0.00"_s << QString();
        QTest::newRow("German Priorität Hoch") << u"Priorität"_s << u"Hoch"_s << under(u"Priorität"_s);
        QTest::newRow("French Privé Faux") << u"Privé"_s << u"Faux"_s << QString();
        QTest::newRow("French Critère de diffusion") << u"Critère de diffusion"_s << u"Normal"_s << QString();
        QTest::newRow("Spanish Privado Falso") << u"Privado"_s << u"Falso"_s << QString();
        QTest::newRow("Spanish Sexo") << u"Sexo"_s << u"Sin especificar"_s << QString();
        QTest::newRow("Google's own group") << u"Group Membership"_s << u"* myContacts"_s << QString();
        // Google's own group next to a user group still counts as a group membership lost.
        QTest::newRow("a group of the user's") << u"Group Membership"_s << u"* myContacts ::: Friends"_s << group;
        QTest::newRow("only a group of the user's") << u"Group Membership"_s << u"Family"_s << group;
        QTest::newRow("Labels, Google's own") << u"Labels"_s << u"* myContacts"_s << QString();
        // "* starred" is a label beyond Google's own myContacts, reported as a group membership.
        QTest::newRow("Labels, starred") << u"Labels"_s << u"* myContacts ::: * starred"_s << group;
    }
    void csvFillersAreNoLoss()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, loss);
        // Title and value are quoted, so each stands as one field whatever characters it holds.
        const QString text = u"First Name,Last Name,\"%1\"\r\nAda,Lovelace,\"%2\"\r\n"_s.arg(column, value);
        const ParsedContacts parsed = parseContactsCsv(text.toUtf8());
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.contacts.size(), 1);
        // Either no loss line at all, or exactly the one expected.
        QCOMPARE(parsed.losses.lines(), loss.isEmpty() ? QStringList() : QStringList{loss});
    }

    // Columns the user chose: into a field, or left out without a word;
    // the rest read as Zarn reads them.
    void csvChosenColumns_data()
    {
        QTest::addColumn<QString>("text");
        // One CsvField per column, carried as ints. A list shorter than the header leaves the
        // remaining columns without a choice.
        QTest::addColumn<QList<int>>("mapping"); // CsvField per column
        QTest::addColumn<QStringList>("contact");
        QTest::addColumn<QStringList>("losses");
        // Converts a CsvField into the int the column stores.
        const auto f = [](CsvField field) { return int(field); };
        // No title is known, yet the choices make a contact. A phone chosen with "(030)" in it is
        // split into area code and number. The skipped column gives no loss line.
        QTest::newRow("a header of no known column")
            << u"Familienname,Rufname,Elektropost,Fernsprecher,Bemerkung\nBerg,Anna,anna@example.de,(030) 1234,nett\n"_s
            << QList<int>{f(CsvField::Last), f(CsvField::First), f(CsvField::Email), f(CsvField::Phone), f(CsvField::Skip)}
            << QStringList{u"Anna"_s, u"Berg"_s, QString(), QString(), QString(), QString(), u"030"_s, u"1234"_s,
                           u"anna@example.de"_s, QString()}
            << QStringList();
        // The choice covers three of the four columns, and the third, E-mail, is skipped silently.
        // Notes, beyond the choice, is read as automatic reading would and so reported as lost.
        QTest::newRow("a column left out, the others automatic")
            << u"First Name,Last Name,E-mail,Notes\nAda,Lovelace,ada@example.org,remember\n"_s
            << QList<int>{f(CsvField::Auto), f(CsvField::Auto), f(CsvField::Skip)}
            << QStringList{u"Ada"_s, u"Lovelace"_s, QString(), QString(), QString(), QString(), QString(), QString(),
                           QString(), QString()}
            << QStringList{u"1 contact had a value under \"Notes\"; it was not kept"_s};
        // Two columns chosen as Street are joined with ", ". The name column left automatic still
        // splits "Bo Ek".
        QTest::newRow("two columns into the street, an area code of their own")
            << u"Name,Str,Nr,Vorwahl,Ruf\nBo Ek,Storgatan,1,046,123 45\n"_s
            << QList<int>{f(CsvField::Auto), f(CsvField::Street), f(CsvField::Street), f(CsvField::Area), f(CsvField::Phone)}
            << QStringList{u"Bo"_s, u"Ek"_s, u"Storgatan, 1"_s, QString(), QString(), QString(), u"046"_s, u"123 45"_s,
                           QString(), QString()}
            << QStringList();
        // A fax column the user chose as the phone is taken as the phone, with no fax loss.
        QTest::newRow("a fax chosen as the phone")
            << u"First Name,Business Fax\nA,555 0001\n"_s << QList<int>{f(CsvField::Auto), f(CsvField::Phone)}
            << QStringList{u"A"_s, QString(), QString(), QString(), QString(), QString(), QString(), u"555 0001"_s,
                           QString(), QString()}
            << QStringList();
        // Columns from the home group and the business group, chosen explicitly, fill one address.
        QTest::newRow("address columns of two groups chosen into one address")
            << u"First Name,Home Street,Business City\nA,1 Rd,Ay\n"_s
            << QList<int>{f(CsvField::Auto), f(CsvField::Street), f(CsvField::City)}
            << QStringList{u"A"_s, QString(), u"1 Rd"_s, u"Ay"_s, QString(), QString(), QString(), QString(), QString(),
                           QString()}
            << QStringList();
    }
    void csvChosenColumns()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, mapping);
        QFETCH(QStringList, contact);
        QFETCH(QStringList, losses);
        // Rebuilds the CsvMapping from the stored ints, in column order.
        CsvMapping chosen;
        for (const int field : mapping)
            chosen.append(CsvField(field));
        const ParsedContacts parsed = parseContactsCsv(text.toUtf8(), chosen);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.contacts.size(), 1);
        QCOMPARE(fieldsOf(parsed.contacts.first().contact), contact);
        QCOMPARE(parsed.losses.lines(), losses);
    }

    void csvChosenColumnsStillNeedAField()
    {
        const QByteArray text = "Foo,Bar\n1,2\n";
        // A choice that only skips or leaves columns automatic still has no field to fill, so the
        // header error stands.
        const ParsedContacts parsed = parseContactsCsv(text, CsvMapping{CsvField::Skip, CsvField::Auto});
        QCOMPARE(parsed.error,
                 u"Line 1: the header row names no column Zarn knows (such as First Name, Last Name, E-mail or Phone)."_s);
    }

    // The header row, for choosing columns: its titles, the first row's
    // values beside them, and whether Zarn reads any column by itself.
    void csvHeaderForChoosing_data()
    {
        // The input bytes, the header titles, the first data row's values, and whether any column
        // is known without a choice.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("firstRow");
        QTest::addColumn<bool>("known");
        QTest::newRow("unknown, semicolons") << QByteArray("Familienname;Rufname\r\nBerg;Anna\r\nEk;Bo\r\n")
                                             << QStringList{u"Familienname"_s, u"Rufname"_s}
                                             << QStringList{u"Berg"_s, u"Anna"_s} << false;
        // With no data row, firstRow still holds one empty value per title.
        QTest::newRow("German Outlook, no rows") << QByteArray("Vorname,Nachname\r\n")
                                                 << QStringList{u"Vorname"_s, u"Nachname"_s}
                                                 << QStringList{QString(), QString()} << true;
        // Google's group column alone does not make the header known.
        QTest::newRow("only Google's groups") << QByteArray("Group Membership,Foo\n* myContacts,1\n")
                                              << QStringList{u"Group Membership"_s, u"Foo"_s}
                                              << QStringList{u"* myContacts"_s, u"1"_s} << false;
    }
    void csvHeaderForChoosing()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, titles);
        QFETCH(QStringList, firstRow);
        QFETCH(bool, known);
        const CsvHeader header = readCsvHeader(bytes);
        QVERIFY2(header.ok(), qPrintable(header.error));
        QCOMPARE(header.titles, titles);
        QCOMPARE(header.firstRow, firstRow);
        QCOMPARE(header.known, known);
        QCOMPARE(header.line, 1);
    }

    // The command line's --map: its pairs, and the columns they name.
    void csvMapOption_data()
    {
        // The --map text, the mapping expected for the five-column header in csvMapOption, and the
        // expected error.
        QTest::addColumn<QString>("option");
        QTest::addColumn<QList<int>>("mapping");
        QTest::addColumn<QString>("error");
        const auto f = [](CsvField field) { return int(field); };
        const int a = f(CsvField::Auto);
        // Unnamed columns stay Auto, so the mapping always has one entry per header column: five.
        QTest::newRow("as the file writes them")
            << u"Vorname=first,Nachname=last"_s << QList<int>{f(CsvField::First), f(CsvField::Last), a, a, a} << QString();
        // Titles match regardless of surrounding blanks, case and hyphens: "e mail adresse" finds
        // "E-Mail-Adresse". Field names ignore case too.
        QTest::newRow("blanks, case and punctuation")
            << u" vorname = FIRST , e mail adresse=email"_s << QList<int>{f(CsvField::First), a, f(CsvField::Email), a, a}
            << QString();
        // A title that appears twice in the header gets the choice on both columns.
        QTest::newRow("a title twice in the header") << u"Notizen=skip"_s
                                                     << QList<int>{a, a, a, f(CsvField::Skip), f(CsvField::Skip)} << QString();
        QTest::newRow("an unknown field")
            << u"Vorname=given"_s << QList<int>()
            << u"--map: \"given\" is no field of Zarn; the fields are first, last, street, city, state, zip, area, phone, email, web and skip"_s;
        QTest::newRow("no field") << u"Vorname"_s << QList<int>()
                                  << u"--map takes COLUMN=FIELD pairs separated by commas; \"Vorname\" is none"_s;
        QTest::newRow("an empty pair") << u"Vorname=first,,Nachname=last"_s << QList<int>()
                                       << u"--map takes COLUMN=FIELD pairs separated by commas; \"\" is none"_s;
        // "Vorname" and "vorname" name the same column, so the second pair is refused. The error
        // quotes it as the user spelt it.
        QTest::newRow("a column twice") << u"Vorname=first,vorname=last"_s << QList<int>()
                                        << u"--map names the column \"vorname\" twice"_s;
        QTest::newRow("a column the file lacks")
            << u"Vorname=first,Rufname=last"_s << QList<int>()
            << u"--map names the column \"Rufname\", which the header row of in.csv does not hold"_s;
    }
    void csvMapOption()
    {
        QFETCH(QString, option);
        QFETCH(QList<int>, mapping);
        QFETCH(QString, error);
        // "Notizen" appears twice, for the duplicate-title row.
        const QStringList header{u"Vorname"_s, u"Nachname"_s, u"E-Mail-Adresse"_s, u"Notizen"_s, u"Notizen"_s};
        const CsvMapPairs parsed = parseCsvMapPairs(option);
        // When the pairs themselves fail, their error is reported with an empty mapping, and no
        // header lookup happens.
        const CsvMappingFor found = parsed.ok() ? csvMappingFor(parsed, header, u"in.csv"_s) : CsvMappingFor{{}, parsed.error};
        QCOMPARE(found.error, error);
        QList<int> got;
        for (const CsvField field : found.mapping)
            got.append(int(field));
        QCOMPARE(got, mapping);
    }

    // A choice of columns is kept as text and read back for the same
    // header; the key finds the same header however its titles are spelt.
    void csvMappingKeptAsText()
    {
        const CsvMapping mapping{CsvField::Last, CsvField::Auto, CsvField::Skip, CsvField::Web};
        const QString text = csvMappingText(mapping);
        // Auto entries are left out, and every other one is written as index=field. Trace: Last at
        // 0, Skip at 2, Web at 3 give "0=last,2=skip,3=web".
        QCOMPARE(text, u"0=last,2=skip,3=web"_s);
        // Reading back for a header of four columns fills the gap at index 1 with Auto.
        QCOMPARE(csvMappingOfText(text, 4), mapping);
        // Entries beyond the header, or not understood, are left out.
        QCOMPARE(csvMappingOfText(u"0=last,3=web,9=first,x=city,1=nothing"_s, 2),
                 (CsvMapping{CsvField::Last, CsvField::Auto}));
        // Empty text gives a mapping that counts as automatic.
        QVERIFY(isAutomaticMapping(csvMappingOfText(QString(), 3)));
        QVERIFY(!isAutomaticMapping(mapping));

        const QString key = csvHeaderKey({u"Vorname"_s, u"E-Mail-Adresse"_s});
        // The key is 64 characters long.
        QCOMPARE(key.size(), 64);
        // Leading blanks, case and a blank for a hyphen do not change the key.
        QCOMPARE(csvHeaderKey({u" vorname"_s, u"E-MAIL ADRESSE"_s}), key);
        // Column order does change it, and so does an extra empty title.
        QVERIFY(csvHeaderKey({u"E-Mail-Adresse"_s, u"Vorname"_s}) != key);
        QVERIFY(csvHeaderKey({u"Vorname"_s, u"E-Mail-Adresse"_s, QString()}) != key);
    }

    void csvWindows1252()
    {
        // These bytes are not valid UTF-8, so the file reads as Windows-1252, where 0x80 is €. The
        // literal is split after \xed so that the "a" is not taken as part of the hex escape.
        const ParsedContacts parsed = parseContactsCsv("First Name,Last Name,City\r\nJos\xe9,Garc\xed" "a,M\xe1laga \x80\r\n");
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        // mid(0, 4) is first name, last name, street (empty), city.
        QCOMPARE(fieldsOf(parsed.contacts.first().contact).mid(0, 4),
                 (QStringList{u"José"_s, u"García"_s, QString(), u"Málaga €"_s}));
    }

    // ------------------------------------------------------------ iCalendar

    void icalPriorityMapping_data()
    {
        // Zarn's priority as a double and the iCalendar PRIORITY (0 to 9) it maps to.
        QTest::addColumn<double>("zarn");
        QTest::addColumn<int>("ical");
        QTest::newRow("none") << 0.0 << 0;
        // Zero, negative values, and values below one all map to 0, iCalendar's "no priority".
        QTest::newRow("negative") << -3.0 << 0;
        QTest::newRow("below one") << 0.4 << 0;
        QTest::newRow("one") << 1.0 << 1;
        // 2.5 maps to 3.
        QTest::newRow("fraction") << 2.5 << 3;
        QTest::newRow("nine") << 9.0 << 9;
        // Anything above nine is clamped to 9.
        QTest::newRow("beyond") << 1e20 << 9;
    }

    void icalPriorityMapping()
    {
        QFETCH(double, zarn);
        QFETCH(int, ical);
        QCOMPARE(icalPriority(zarn), ical);
    }

    void icalFixture()
    {
        const ParsedTasks parsed = parseICalTasks(readFile(fixture(u"vtodo-priority-status.ics"_s)));
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        // Three VTODOs are imported; the event in the file is not one of them.
        QCOMPARE(parsed.tasks.size(), 3);
        QCOMPARE(parsed.tasks.at(0).subject, u"Renew passport"_s);
        // The description's line break comes back as CR LF.
        QCOMPARE(parsed.tasks.at(0).text, u"Photos first, then the form.\r\nBring the old one."_s);
        QCOMPARE(parsed.tasks.at(0).priority, 1.0);
        QCOMPARE(parsed.tasks.at(0).line, 12);
        QCOMPARE(parsed.tasks.at(1).subject, u"Paint the fence"_s);
        QCOMPARE(parsed.tasks.at(1).priority, 5.0);
        QCOMPARE(parsed.tasks.at(2).subject, u"Someday"_s);
        // The third task has no PRIORITY and reads as 0.
        QCOMPARE(parsed.tasks.at(2).priority, 0.0);
        // The due date, the completed status and its time are kept; the
        // alarm and the event are not.
        QCOMPARE(parsed.losses.lines(),
                 (QStringList{u"1 task had an alarm; it was not kept"_s,
                              u"1 event was not imported; the to-do list keeps tasks only"_s}));
        QCOMPARE(parsed.tasks.at(0).facts.dueDate, QDate(2024, 3, 1));
        QVERIFY(!parsed.tasks.at(0).facts.done);
        QVERIFY(parsed.tasks.at(1).facts.done);
        // The completion time comes back as a UTC moment.
        QCOMPARE(parsed.tasks.at(1).facts.completed, QDateTime(QDate(2024, 1, 10), QTime(9, 0), QTimeZone::utc()));
        // The third task has no due date and no status, so its facts are empty.
        QVERIFY(parsed.tasks.at(2).facts.isEmpty());
    }

    // DUE in its forms, read into the user's zone: a date stays a date, a
    // floating time stays as written, UTC and a TZID move into the zone.
    void icalDue_data()
    {
        // The DUE line, the user's zone it is read into, and the date and time expected there; an
        // invalid time means a date alone.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QTime>("time");
        QTest::newRow("date") << "DUE;VALUE=DATE:20261224"_ba << u"America/New_York"_s << QDate(2026, 12, 24) << QTime();
        QTest::newRow("floating") << "DUE:20261224T183000"_ba << u"America/New_York"_s << QDate(2026, 12, 24) << QTime(18, 30);
        // December in Berlin is UTC+1, so 23:30 UTC is 00:30 on the next day.
        QTest::newRow("UTC to Berlin") << "DUE:20261224T233000Z"_ba << u"Europe/Berlin"_s << QDate(2026, 12, 25) << QTime(0, 30);
        // December in New York is UTC−5, so 03:30 UTC is 22:30 on the day before.
        QTest::newRow("UTC to New York") << "DUE:20261224T033000Z"_ba << u"America/New_York"_s << QDate(2026, 12, 23) << QTime(22, 30);
        // 9:00 in Tokyo (UTC+9) is 00:00 UTC, and 02:00 in Berlin in July (UTC+2).
        QTest::newRow("TZID Tokyo to Berlin") << "DUE;TZID=Asia/Tokyo:20260701T090000"_ba << u"Europe/Berlin"_s
                                              << QDate(2026, 7, 1) << QTime(2, 0);
        // A TZID no zone can be found for is read as floating, so 9:00 stays 9:00.
        QTest::newRow("unknown TZID as floating") << "DUE;TZID=Somewhere/Else:20260701T090000"_ba << u"Europe/Berlin"_s
                                                  << QDate(2026, 7, 1) << QTime(9, 0);
        // A TZID without its VTIMEZONE: the names other programs write.
        QTest::newRow("Windows name") << "DUE;TZID=\"W. Europe Standard Time\":20261224T090000"_ba
                                      << u"America/New_York"_s << QDate(2026, 12, 24) << QTime(3, 0);
        // Windows' Tokyo name, unquoted: 9:00 is 00:00 UTC, 02:00 in Berlin in summer.
        QTest::newRow("Windows name, summer") << "DUE;TZID=Tokyo Standard Time:20260701T090000"_ba
                                              << u"Europe/Berlin"_s << QDate(2026, 7, 1) << QTime(2, 0);
        // libical's path prefix before the zone name: 9:00 in Berlin in July (UTC+2) is 07:00 UTC,
        // 03:00 in New York (UTC−4).
        QTest::newRow("libical's prefix") << "DUE;TZID=/freeassociation.sourceforge.net/Tzfile/Europe/Berlin:20260701T090000"_ba
                                          << u"America/New_York"_s << QDate(2026, 7, 1) << QTime(3, 0);
        // A zone name of three parts after an old prefix: Buenos Aires is UTC−3, so 9:00 is 12:00
        // UTC and 13:00 in Berlin in winter.
        QTest::newRow("old libical prefix, zone of three parts")
            << "DUE;TZID=/softwarestudio.org/Olson_20011030_5/America/Argentina/Buenos_Aires:20261224T090000"_ba
            << u"Europe/Berlin"_s << QDate(2026, 12, 24) << QTime(13, 0);
        // Mozilla's prefix: 9:00 in Berlin in December is 08:00 UTC, 03:00 in New York.
        QTest::newRow("Mozilla's prefix") << "DUE;TZID=/mozilla.org/20050126_1/Europe/Berlin:20261224T090000"_ba
                                          << u"America/New_York"_s << QDate(2026, 12, 24) << QTime(3, 0);
    }
    void icalDue()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, zone);
        QFETCH(QDate, date);
        QFETCH(QTime, time);
        // The DUE line is put into a minimal one-task calendar, between SUMMARY and END:VTODO.
        const QByteArray bytes = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:1\r\nSUMMARY:Due\r\n" + line
                                 + "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
        // QTimeZone takes the IANA id as bytes.
        const ParsedTasks parsed = parseICalTasks(bytes, QTimeZone(zone.toLatin1()));
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        // No form of DUE, including an unknown TZID, may produce a loss line.
        QVERIFY2(parsed.losses.isEmpty(), qPrintable(parsed.losses.lines().join(u'\n')));
        QCOMPARE(parsed.tasks.size(), 1);
        QCOMPARE(parsed.tasks.first().facts.dueDate, date);
        QCOMPARE(parsed.tasks.first().facts.dueTime, time);
    }

    // Tasks due at 9:00 in Berlin, one in winter and one in summer, as
    // Outlook, Evolution, Thunderbird and Exchange (whose zone name only its
    // VTIMEZONE explains) write them, each with its VTIMEZONE: read in New
    // York, each is the moment it is in Berlin, not 9:00 there.
    void icalZoneDialects_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("uid");
        QTest::newRow("Outlook") << u"vtodo-tz-outlook.ics"_s
                                 << u"040000008200E00074C5B7101A82E00800000000A0E1B5E6C26ADB010000000000000000"
                                    "1000000042C5F7A5D0B0A84C9A8E3F2A1D6B7C8E"_s;
        QTest::newRow("Evolution") << u"vtodo-tz-evolution.ics"_s << u"20261201T101500Z-4817-1000-1-12@werkstatt"_s;
        QTest::newRow("Thunderbird") << u"vtodo-tz-thunderbird.ics"_s << u"7c1d5f0e-3b2a-4f8e-9d61-0a4b5c6d7e8f"_s;
        QTest::newRow("Exchange") << u"vtodo-tz-exchange.ics"_s
                                  << u"AAMkADk2ZmQ3ZTU4LWI4ZTktNDQ2Ni1hZTdhLTVjZDM1ZmY0NjM5NABGAAAAAAC1"_s;
    }

    void icalZoneDialects()
    {
        QFETCH(QString, file);
        QFETCH(QString, uid);
        // Every fixture is read in New York, so a reader that ignored the VTIMEZONE would yield
        // 9:00 New York time.
        const QTimeZone newYork("America/New_York");
        const ParsedTasks parsed = parseICalTasks(readFile(fixture(file)), newYork);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.tasks.size(), 2);
        QCOMPARE(parsed.tasks.at(0).subject, u"Geschenke einpacken"_s);
        QCOMPARE(parsed.tasks.at(0).uid, uid);
        // 9:00 in Berlin is 08:00 UTC in December (UTC+1) and 07:00 UTC in July (UTC+2).
        const QList<QDateTime> moments{QDateTime(QDate(2026, 12, 24), QTime(8, 0), QTimeZone::utc()),
                                       QDateTime(QDate(2026, 7, 1), QTime(7, 0), QTimeZone::utc())};
        for (qsizetype i = 0; i < 2; ++i) {
            const TaskFacts& facts = parsed.tasks.at(i).facts;
            // The stored date and time are New York wall time; turned back into UTC, they must be
            // the same moment as Berlin's 9:00.
            QCOMPARE(QDateTime(facts.dueDate, facts.dueTime, newYork).toUTC(), moments.at(i));
        }
    }

    // Zarn's export of those tasks, made in New York, is read by an
    // independent reader as the same moments; a day without a time stays
    // a date.
    void icalendarReadsOurDueMoments_data()
    {
        icalZoneDialects_data();
    }

    void icalendarReadsOurDueMoments()
    {
        QFETCH(QString, file);
        const QTimeZone newYork("America/New_York");
        const ParsedTasks parsed = parseICalTasks(readFile(fixture(file)), newYork);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QList<TodoTask> tasks;
        // Only the subject and the facts are carried over, so the export works from what Zarn
        // keeps.
        for (const IncomingTask& in : parsed.tasks) {
            TodoTask t;
            t.subject = in.subject;
            t.facts = in.facts;
            tasks.append(t);
        }
        // A copy of the December task without its time, to check that a date alone stays a date.
        tasks.append(tasks.first());
        tasks.last().facts.dueTime = QTime();
        // Exported with New York as the zone: timed dues are converted from New York wall time
        // into UTC.
        const QByteArray bytes = formatICalTasks(tasks, QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC), newYork);
        QVERIFY(bytes.contains("DUE:20261224T080000Z\r\n"));
        QVERIFY(bytes.contains("DUE:20260701T070000Z\r\n"));
        // The date-only copy is written with VALUE=DATE and no time or zone.
        QVERIFY(bytes.contains("DUE;VALUE=DATE:20261224\r\n"));
        // Zarn reads its own export in the same zone as the same facts.
        const ParsedTasks back = parseICalTasks(bytes, newYork);
        QVERIFY2(back.ok(), qPrintable(back.error));
        // Reading the export in the same zone must give back the same facts, date-only task
        // included.
        for (qsizetype i = 0; i < tasks.size(); ++i)
            QCOMPARE(back.tasks.at(i).facts, tasks.at(i).facts);

        // Zarn's own checks come first, so they still run where python3-icalendar is missing.
        if (!hasPythonModule(u"icalendar"_s))
            QSKIP("python3-icalendar is not installed");
        bool ok = false;
        const QStringList moments = icalendarDueMoments(bytes, &ok);
        QVERIFY(ok);
        // One ISO line per task in file order; the date-only task prints as a plain date.
        QCOMPARE(moments, (QStringList{u"2026-12-24T08:00:00+00:00"_s, u"2026-07-01T07:00:00+00:00"_s, u"2026-12-24"_s}));
    }

    // Due dates and the done state through Zarn's own export and back, and
    // as an independent reader finds them.
    void icalDueAndDoneRoundTrip()
    {
        // The first three tricky tasks: a date alone, a date with a time, and a task done with its
        // completion time.
        QList<TodoTask> tasks = trickyTasks().mid(0, 3);
        tasks[0].facts.dueDate = QDate(2026, 12, 24);
        tasks[1].facts.dueDate = QDate(2027, 1, 2);
        tasks[1].facts.dueTime = QTime(7, 45);
        tasks[2].facts.done = true;
        tasks[2].facts.completed = QDateTime(QDate(2026, 12, 1), QTime(10, 11, 12), QTimeZone::utc());
        const QByteArray bytes =
            formatICalTasks(tasks, QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC), QTimeZone("Asia/Tokyo"));
        QVERIFY(bytes.contains("DUE;VALUE=DATE:20261224\r\n"));
        // 7:45 on 2 January in Tokyo (UTC+9) is 22:45 UTC on 1 January.
        QVERIFY(bytes.contains("DUE:20270101T224500Z\r\n")); // 7:45 in Tokyo
        QVERIFY(bytes.contains("STATUS:COMPLETED\r\n"));
        QVERIFY(bytes.contains("COMPLETED:20261201T101112Z\r\n"));
        const ParsedTasks parsed = parseICalTasks(bytes, QTimeZone("Asia/Tokyo"));
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        // Due dates, status and completion must survive with no loss line.
        QVERIFY2(parsed.losses.isEmpty(), qPrintable(parsed.losses.lines().join(u'\n')));
        QCOMPARE(parsed.tasks.size(), 3);
        for (qsizetype i = 0; i < 3; ++i)
            QCOMPARE(parsed.tasks.at(i).facts, tasks.at(i).facts);

        QTemporaryDir dir;
        const QString path = dir.filePath(u"due.ics"_s);
        writeFile(path, bytes);
        // Prints due|status|completed per VTODO, with an empty part where a property is absent.
        const QString script = uR"(
import sys, icalendar
with open(sys.argv[1], 'rb') as f:
    cal = icalendar.Calendar.from_ical(f.read())
for todo in cal.walk('VTODO'):
    due = todo.get('DUE')
    done = todo.get('COMPLETED')
    print('%s|%s|%s' % (due.dt.isoformat() if due else '', str(todo.get('STATUS', '')),
                        done.dt.isoformat() if done else ''))
)"_s;
        bool ok = false;
        const QByteArray out = runPython(script, path, &ok);
        // Unlike the other tests that ask python3-icalendar, this one does not skip: without the
        // module it fails with this message.
        QVERIFY2(ok, "python3 with icalendar could not read the export (is python3-icalendar installed?)");
        QCOMPARE(QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts),
                 (QStringList{u"2026-12-24||"_s, u"2027-01-01T22:45:00+00:00||"_s,
                              u"|COMPLETED|2026-12-01T10:11:12+00:00"_s}));
    }

    void icalDamaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("task without END") << readFile(fixture(u"damaged-todo-without-end.ics"_s))
                                          << u"Line 10: END:VCALENDAR, but BEGIN:VTODO of line 7 has not ended."_s;
        QTest::newRow("priority that is no number") << readFile(fixture(u"damaged-bad-priority.ics"_s))
                                                    << u"Line 6: the priority \"high\" is not a number from 0 to 9."_s;
        // The message begins with Zarn's words followed by the underlying reader's text; only this
        // prefix is compared.
        QTest::newRow("a date that is no date")
            << QByteArray("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:a\r\nSUMMARY:s\r\nDUE:tomorrow\r\nEND:VTODO\r\nEND:VCALENDAR\r\n")
            << u"Line 6: this line of a task cannot be read (Can't parse as DATE-TIME value in DUE property."_s;
        QTest::newRow("calendar without END") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:a\r\nEND:VTODO\r\n")
                                              << u"Line 1: BEGIN:VCALENDAR has no END:VCALENDAR."_s;
        QTest::newRow("not a content line") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY a\r\nEND:VTODO\r\nEND:VCALENDAR\r\n")
                                            << u"Line 3: \"SUMMARY a\" is not an iCalendar content line (NAME:value)."_s;
        // A vCard has no VCALENDAR around it, so its first line is named.
        QTest::newRow("not a calendar") << QByteArray("BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n")
                                        << u"Line 1: BEGIN:VCARD stands outside BEGIN:VCALENDAR … END:VCALENDAR."_s;
        // An empty input has no line to name, so the message has no "Line N:" prefix.
        QTest::newRow("empty") << QByteArray() << u"The file holds no calendar (no line BEGIN:VCALENDAR)."_s;
    }

    void icalDamaged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const ParsedTasks parsed = parseICalTasks(bytes);
        // Compared by prefix, because some messages end in text from the underlying reader; on
        // failure both messages are printed.
        QVERIFY2(parsed.error.startsWith(error), qPrintable(parsed.error + u" / expected: "_s + error));
        // Any error yields no tasks at all.
        QVERIFY(parsed.tasks.isEmpty());
    }

    // Lines (once unfolded) beyond kMaxICalLineBytes and objects beyond
    // kMaxICalObjectBytes are refused before libical reads them, naming the
    // line; a line of the limit reads.
    void icalLimits_data()
    {
        QTest::addColumn<QByteArray>("lines"); // inside the VTODO, after its SUMMARY (line 7 on)
        QTest::addColumn<QString>("error");
        const QByteArray name = "DESCRIPTION:";
        // "DESCRIPTION:" plus filler is exactly kMaxICalLineBytes long, without the CR LF, and
        // must read.
        QTest::newRow("line of the limit") << name + QByteArray(kMaxICalLineBytes - name.size(), 'd') + "\r\n"
                                           << QString();
        QTest::newRow("line beyond the limit")
            << name + QByteArray(kMaxICalLineBytes - name.size() + 1, 'd') + "\r\n"
            << u"Line 7: the line is longer than 1 MiB once unfolded, the most Zarn reads of one line."_s;
        // Folded as writers fold, 75 bytes a line: the error names where the
        // line begins.
        QByteArray folded = name + QByteArray(75 - name.size(), 'd');
        // The first physical line is 75 bytes. Each continuation line adds 74 bytes once its
        // leading blank is dropped by unfolding. The loop stops as soon as the unfolded length
        // passes the limit.
        qsizetype unfolded = 75;
        while (unfolded <= kMaxICalLineBytes) {
            folded += "\r\n " + QByteArray(74, 'd');
            unfolded += 74;
        }
        QTest::newRow("folded line beyond the limit")
            << "X-BEFORE:x\r\n" + folded + "\r\n"
            << u"Line 8: the line is longer than 1 MiB once unfolded, the most Zarn reads of one line."_s;
        // Filler lines of 81 bytes each (9 + 70 + CR LF) are added until the VTODO's content alone
        // exceeds kMaxICalObjectBytes, though every single line is short.
        QByteArray many;
        while (many.size() <= kMaxICalObjectBytes)
            many += "X-FILLER:" + QByteArray(70, 'f') + "\r\n";
        QTest::newRow("task beyond the object limit")
            << many << u"Line 4: the VTODO that begins here is larger than 10 MiB, the most Zarn reads of one object."_s;
    }

    void icalLimits()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, error);
        const QByteArray bytes = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VTODO\r\nUID:1\r\n"
                                 "SUMMARY:Long\r\n" + lines + "END:VTODO\r\nEND:VCALENDAR\r\n";
        // The limit check is tested on its own, then through the full parse, with the same
        // expected message both times.
        QCOMPARE(iCalendarLimitProblem(bytes), error);
        const ParsedTasks parsed = parseICalTasks(bytes);
        QCOMPARE(parsed.error, error);
        QCOMPARE(parsed.tasks.size(), error.isEmpty() ? 1 : 0);
        if (error.isEmpty())
            QCOMPARE(parsed.tasks.first().text.size(), kMaxICalLineBytes - 12);
    }

    void icalRoundTrip()
    {
        QList<TodoTask> tasks = trickyTasks();
        // A UID the task already has must be written unchanged.
        tasks[1].uid = u"zarn-0c7e4a1b-kept"_s; // a task's own UID is written as it stands
        const QByteArray bytes = formatICalTasks(tasks, QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC));
        // Every DTSTAMP is the given export time, not the current clock.
        QVERIFY(bytes.contains("DTSTAMP:20240506T120000Z"));
        QVERIFY(bytes.contains("UID:zarn-0c7e4a1b-kept\r\n"));
        const ParsedTasks parsed = parseICalTasks(bytes);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QVERIFY2(parsed.losses.isEmpty(), qPrintable(parsed.losses.lines().join(u'\n')));
        QCOMPARE(parsed.tasks.size(), tasks.size());
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            QCOMPARE(parsed.tasks.at(i).subject, tasks.at(i).subject);
            QCOMPARE(parsed.tasks.at(i).text, tasks.at(i).text);
            // The exact priorities, including 2.5, −3 and 1e20, come back, although PRIORITY alone
            // holds only 0 to 9.
            QCOMPARE(parsed.tasks.at(i).priority, tasks.at(i).priority);
            // Tasks without a UID of their own get one in the export.
            QVERIFY(!parsed.tasks.at(i).uid.isEmpty());
        }
        QCOMPARE(parsed.tasks.at(1).uid, tasks.at(1).uid);
        // The same list exported again gives the same UIDs.
        QCOMPARE(formatICalTasks(tasks, QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC)), bytes);
    }

    // A summary or description that begins or ends in blanks keeps them,
    // from a foreign file, through Zarn's own export and back, and as an
    // independent reader reads that export. Blanks alone are no text (a
    // value libical refuses): the export leaves them out.
    void icalTextKeepsItsBlanks()
    {
        const QByteArray foreign = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VTODO\r\nUID:1\r\n"
                                   "DTSTAMP:20240105T101500Z\r\nSUMMARY:\\ Renew\r\nDESCRIPTION:Photos first \t \r\n"
                                   "END:VTODO\r\nBEGIN:VTODO\r\nUID:2\r\nSUMMARY:Blank\r\nDESCRIPTION:\\ \\ \r\n"
                                   "END:VTODO\r\nEND:VCALENDAR\r\n";
        const ParsedTasks first = parseICalTasks(foreign);
        QVERIFY2(first.ok(), qPrintable(first.error));
        QCOMPARE(first.tasks.size(), 2);
        // The trailing blanks and tab of the foreign description are kept.
        QCOMPARE(first.tasks.at(0).text, u"Photos first \t "_s);
        QCOMPARE(first.tasks.at(0).subject, u" Renew"_s); // "\\ " reads as a blank
        // A description of blanks alone reads as no text.
        QCOMPARE(first.tasks.at(1).text, QString());
        TodoTask blank;
        blank.subject = u"Blank"_s;
        blank.text = u"  "_s;
        // Zarn's own export of a blank-only description reads back as empty too, not as an error.
        const ParsedTasks blankBack = parseICalTasks(formatICalTasks({blank}, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)));
        QVERIFY2(blankBack.ok(), qPrintable(blankBack.error));
        QCOMPARE(blankBack.tasks.first().text, QString());
        TodoTask task;
        task.subject = u"  Renew"_s;
        // Leading and trailing blanks and tabs, around a CR LF, must survive the export and come
        // back exactly.
        task.text = u"  Photos first  \r\n\tthen the form\t"_s;
        const QByteArray bytes = formatICalTasks({task}, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
        const ParsedTasks again = parseICalTasks(bytes);
        QVERIFY2(again.ok(), qPrintable(again.error));
        QCOMPARE(again.tasks.first().text, task.text);
        QCOMPARE(again.tasks.first().subject, task.subject);

        if (!hasPythonModule(u"icalendar"_s))
            QSKIP("python3-icalendar is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath(u"blanks.ics"_s);
        writeFile(path, bytes);
        const QString script = uR"(
import json, sys, icalendar
with open(sys.argv[1], 'rb') as f:
    cal = icalendar.Calendar.from_ical(f.read())
todo = next(iter(cal.walk('VTODO')))
print(json.dumps([str(todo.get('SUMMARY')), str(todo.get('DESCRIPTION'))]))
)"_s;
        bool ok = false;
        const QJsonArray read = QJsonDocument::fromJson(runPython(script, path, &ok)).array();
        QVERIFY(ok);
        QCOMPARE(read.at(0).toString(), task.subject);
        // python3-icalendar gives line breaks as LF, so the expected text has its CR LF turned
        // into LF.
        QCOMPARE(read.at(1).toString(), normalizeLineBreaks(task.text, u"\n"_s));
    }

    void icalManyTasks()
    {
        // A long list is written and read in parts: the order, the UIDs
        // (one subject in both halves among them), the lines and an error in
        // a later part come out as for a short one.
        QList<TodoTask> tasks;
        // Every 1000th task from 700 on (700, 1700, … 4700) has the subject "Same", so the same
        // subject falls in both halves of the list. Priorities run 0 to 6.
        for (int i = 0; i < 5000; ++i) {
            TodoTask t;
            t.subject = i % 1000 == 700 ? u"Same"_s : u"Task %1"_s.arg(i);
            t.priority = i % 7;
            tasks.append(t);
        }
        const QDateTime stamp(QDate(2024, 5, 6), QTime(12, 0), Qt::UTC);
        QByteArray bytes = formatICalTasks(tasks, stamp);
        // Two exports of the long list must be identical, just as for a short one.
        QCOMPARE(formatICalTasks(tasks, stamp), bytes);
        // Collecting the UID lines in a set: any two tasks with the same UID would make the set
        // smaller than 5000.
        QSet<QByteArray> uids;
        for (const QByteArray& line : bytes.split('\n'))
            if (line.startsWith("UID:"))
                uids.insert(line);
        QCOMPARE(uids.size(), tasks.size());
        // One DTSTAMP per task, all with the given time.
        QCOMPARE(bytes.count("DTSTAMP:20240506T120000Z\r\n"), tasks.size());
        ParsedTasks parsed = parseICalTasks(bytes);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.tasks.size(), tasks.size());
        // Tasks at both edges of the list and on both sides of its middle come back in place.
        for (int i : {0, 2499, 2500, 4999}) {
            QCOMPARE(parsed.tasks.at(i).subject, tasks.at(i).subject);
            QCOMPARE(parsed.tasks.at(i).priority, tasks.at(i).priority);
        }
        // The line reported for task 4500 must come after that of task 4499: line numbers keep
        // counting across the parts.
        const int firstLine = parsed.tasks.at(4500).line;
        QVERIFY(firstLine > parsed.tasks.at(4499).line);
        const qsizetype at = bytes.indexOf("SUMMARY:Task 4500\r\n");
        // The bad DUE line is inserted just before task 4500's SUMMARY.
        bytes.insert(at, "DUE:someday\r\n");
        parsed = parseICalTasks(bytes);
        QVERIFY(parsed.tasks.isEmpty());
        // The expected error line is task 4500's reported line plus three, where the inserted DUE
        // line lands in the export's layout of a VTODO.
        QVERIFY2(parsed.error.startsWith(u"Line %1: this line of a task cannot be read"_s.arg(firstLine + 3)), qPrintable(parsed.error));
    }

    void icalPriorityChangedElsewhere()
    {
        // PRIORITY changed by another program after Zarn wrote its exact number.
        const QByteArray bytes = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:x\r\nSUMMARY:a\r\nPRIORITY:7\r\n"
                                 "X-ZARN-PRIORITY:2.5\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
        const ParsedTasks parsed = parseICalTasks(bytes);
        QVERIFY(parsed.ok());
        QCOMPARE(parsed.tasks.first().priority, 7.0);
    }

    // ------------------------------------------------------------ Markdown

    void memoMarkdownRoundTrip()
    {
        // Each entry holds a subject, a text and a number. The texts hold headings, underlines and
        // "#" that the export must escape so that only subjects become headings.
        const QList<MemoEntry> memos{
            {u"Shopping"_s, u"Milk\r\nBread"_s, 1},
            {u"Headings inside"_s, u"# not a memo\r\n  ## nor this\r\n\\# escaped already\r\n\\\\#two\r\n#\r\nend"_s, 2},
            {u"Empty"_s, QString(), 3},
            {u"Blank lines"_s, u"\r\n\r\nafter two blank lines\r\n\r\n"_s, 4},
            {u"  Spaced subject #"_s, u"Ünïcödé 😀"_s, 5},
            // A tab pasted into a subject stays a tab (found by fuzzing).
            {u"Tab\tin the subject"_s, u"x"_s, 6},
            // Lines that would underline the line above as a heading.
            {u"Underlined"_s, u"Title\r\n===\r\nSubtitle\r\n  ---  \r\nOne\r\n-\r\n\\===\r\n\r\n= =\r\n- - -"_s, 7},
            // Headings inside block quotes and list items.
            {u"Nested"_s, u"> # quoted\r\n> Quoted title\r\n> ---\r\n- # listed\r\n1. ## numbered\r\n   # under the item\r\n"
                          u"10. item\r\n    # deeper under it\r\n- > # both"_s, 8},
            // "#" that end a subject would close its heading.
            {u"Sharp #"_s, u"a"_s, 9},
            {u"Two ## "_s, u"b"_s, 10},
            {u"#"_s, u"c"_s, 11},
            {u"Escaped \\#"_s, u"d"_s, 12},
            {u"C#"_s, u"e"_s, 13},
        };
        // The Markdown is given to a CommonMark reader and to Zarn's own reader below.
        const QByteArray bytes = formatMemosMarkdown(memos);
        // As a CommonMark reader takes it: one level-one heading per memo,
        // its subject, and no other.
        QStringList expected;
        // The reader trims a heading's blanks, so the expected heading is the trimmed subject. A
        // subject such as "  Spaced subject #" must still show its final "#".
        for (const MemoEntry& m : memos)
            expected.append(u"1 "_s + m.subject.trimmed());
        // Exactly one level-one heading per memo, in order: no line in any text may become a
        // heading of any level.
        QCOMPARE(commonMarkHeadings(bytes), expected);
        const ParsedMemos parsed = parseMemoFile(bytes, u"memos.md"_s, true);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.memos.size(), memos.size());
        for (qsizetype i = 0; i < memos.size(); ++i) {
            // Zarn's reader must give back the subject untrimmed, with its leading blanks and tab.
            QCOMPARE(parsed.memos.at(i).subject, memos.at(i).subject);
            QCOMPARE(parsed.memos.at(i).text, memos.at(i).text);
        }
    }

    void memoFromFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("text");
        // A leading blank line and a closed ATX heading: the closing "##" is dropped, and LF line
        // ends become CR LF in the text.
        QTest::newRow("Markdown with a heading")
            << QByteArray("\n## Trip to Lyon ##\n\n- tickets\n- hotel\n") << u"notes.md"_s << u"Trip to Lyon"_s
            << u"- tickets\r\n- hotel"_s;
        // Without a heading on the first line, the subject is the file name without ".md", and a
        // later heading stays part of the text.
        QTest::newRow("Markdown without a heading") << QByteArray("just text\n# later heading\n") << u"idea.md"_s
                                                    << u"idea"_s << u"just text\r\n# later heading"_s;
        // A .txt file is not read as Markdown. "list.2024.txt" loses only its last extension.
        QTest::newRow("plain text keeps its first line") << QByteArray("# not a heading here\r\nline two\r\n")
                                                          << u"list.2024.txt"_s << u"list.2024"_s
                                                          << u"# not a heading here\r\nline two"_s;
        // The byte after "caf" is not valid UTF-8 and is read as Windows-1252 é.
        QTest::newRow("Windows-1252 text") << QByteArray("caf\xe9\n") << u"menu.txt"_s << u"menu"_s << u"café"_s;
        // Half a surrogate pair is no character: it reads as U+FFFD, so the
        // memo can be written out again (found by fuzzing).
        QTest::newRow("UTF-16 with a lone surrogate") << QByteArray("\xfe\xff\x00\x61\xd9\x73\x00\x62", 8)
                                                      << u"odd.txt"_s << u"odd"_s << u"a\uFFFDb"_s;
    }

    void memoFromFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fileName);
        QFETCH(QString, subject);
        QFETCH(QString, text);
        // Only a ".md" name is read as Markdown.
        const bool markdown = fileName.endsWith(u".md"_s);
        const ParsedMemos parsed = parseMemoFile(bytes, fileName, markdown);
        QVERIFY2(parsed.ok(), qPrintable(parsed.error));
        QCOMPARE(parsed.memos.size(), 1);
        QCOMPARE(parsed.memos.first().subject, subject);
        QCOMPARE(parsed.memos.first().text, text);
    }

    void memoThatCannotBeStored()
    {
        // This memo cannot be stored, so it is skipped with one loss line while the parse still
        // succeeds.
        const ParsedMemos parsed = parseMemoFile("say \"hi\", then go\n", u"quote.txt"_s, false);
        QVERIFY(parsed.ok());
        QVERIFY(parsed.memos.isEmpty());
        QCOMPARE(parsed.skipped, 1);
        QCOMPARE(parsed.losses.lines().size(), 1);
    }

    void logBookMarkdown()
    {
        // The entries hold a date stamp, a text, and a number.
        const QList<LogEntry> entries{{u"05-06-2024 12:00:00"_s, u"Started.\r\n# Not a heading"_s, 1},
                                      {u"05-07-2024 08:30:15"_s, QString(), 2}};
        // Exact bytes: a "# Log book" title, one "## stamp" heading per entry, LF line ends, and a
        // "#" at the start of a text line escaped as "\#". The empty entry still gets its heading
        // and blank lines.
        QCOMPARE(formatLogBookMarkdown(entries),
                 QByteArray("# Log book\n\n## 05-06-2024 12:00:00\n\nStarted.\n\\# Not a heading\n\n"
                            "## 05-07-2024 08:30:15\n\n\n\n"));
    }

    // ------------------------------------------------------------ independent readers

    void vobjectReadsOurVCards_data()
    {
        // Reuses the 3.0 and 4.0 rows.
        vcardRoundTrip_data();
    }

    void vobjectReadsOurVCards()
    {
        QFETCH(int, version);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.vcf"_s);
        // The REV time is fixed so that the script's REV can be compared exactly.
        writeFile(path, formatVCards(trickyContacts(), VCardVersion(version),
                                     QDateTime(QDate(2024, 5, 6), QTime(12, 0), QTimeZone::utc())));
        // A URL is a URI, not text: vobject is told so, as it would split
        // one at its commas.
        const QString script = uR"(
import json, sys, vobject
class Uri(vobject.behavior.Behavior):
    name = 'URL'
vobject.base.registerBehavior(Uri)
vobject.vcard.VCard3_0.knownChildren['URL'] = (0, None, None)
out = []
with open(sys.argv[1], encoding='utf-8', newline='') as f:
    for card in vobject.readComponents(f):
        n = card.n.value
        adr = card.adr.value if hasattr(card, 'adr') else None
        def val(name):
            return getattr(card, name).value if hasattr(card, name) else ''
        out.append({'given': n.given, 'family': n.family, 'fn': card.fn.value,
                    'street': adr.street if adr else '', 'city': adr.city if adr else '',
                    'region': adr.region if adr else '', 'code': adr.code if adr else '',
                    'tel': val('tel'), 'email': val('email'), 'url': val('url'),
                    'uid': val('uid'), 'rev': val('rev'), 'prodid': val('prodid')})
print(json.dumps(out))
)"_s;
        bool ok = false;
        const QByteArray json = runPython(script, path, &ok);
        QVERIFY2(ok, "python3 with vobject could not read the export (is python3-vobject installed?)");
        // A failed run has already stopped at the check above, so the JSON is the script's output.
        const QJsonArray cards = QJsonDocument::fromJson(json).array();
        const QList<Contact> contacts = trickyContacts();
        QCOMPARE(cards.size(), contacts.size());
        for (qsizetype i = 0; i < contacts.size(); ++i) {
            const QJsonObject card = cards.at(i).toObject();
            const Contact& c = contacts.at(i);
            QCOMPARE(card.value(u"given"_s).toString(), c.firstName);
            QCOMPARE(card.value(u"family"_s).toString(), c.lastName);
            QCOMPARE(card.value(u"street"_s).toString(), c.street);
            QCOMPARE(card.value(u"city"_s).toString(), c.city);
            QCOMPARE(card.value(u"region"_s).toString(), c.state);
            QCOMPARE(card.value(u"code"_s).toString(), c.zipCode);
            // The export writes the area code and the phone together in one TEL, so the expected
            // value is the two combined.
            QCOMPARE(card.value(u"tel"_s).toString(), combinedPhone(c.areaCode, c.phoneNum));
            QCOMPARE(card.value(u"email"_s).toString(), c.email);
            QCOMPARE(card.value(u"url"_s).toString(), c.webSite);
            QVERIFY(!card.value(u"uid"_s).toString().isEmpty());
            // REV is the fixed export time in UTC.
            QCOMPARE(card.value(u"rev"_s).toString(), u"20240506T120000Z"_s);
            QCOMPARE(card.value(u"prodid"_s).toString(), u"-//Zarn//Zarn 2.1//EN"_s);
        }
    }

    void icalendarReadsOurTasks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"out.ics"_s);
        const QList<TodoTask> tasks = trickyTasks();
        // The current time is used because only the presence of DTSTAMP is checked below.
        writeFile(path, formatICalTasks(tasks, QDateTime::currentDateTimeUtc()));
        const QString script = uR"(
import json, sys, icalendar
with open(sys.argv[1], 'rb') as f:
    cal = icalendar.Calendar.from_ical(f.read())
out = []
for todo in cal.walk('VTODO'):
    out.append({'summary': str(todo.get('SUMMARY')), 'description': str(todo.get('DESCRIPTION', '')),
                'priority': int(todo.get('PRIORITY')), 'exact': str(todo.get('X-ZARN-PRIORITY')),
                'uid': str(todo.get('UID')), 'stamp': bool(todo.get('DTSTAMP'))})
print(json.dumps(out))
)"_s;
        bool ok = false;
        const QByteArray json = runPython(script, path, &ok);
        QVERIFY2(ok, "python3 with icalendar could not read the export (is python3-icalendar installed?)");
        const QJsonArray todos = QJsonDocument::fromJson(json).array();
        QCOMPARE(todos.size(), tasks.size());
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            const QJsonObject t = todos.at(i).toObject();
            // Subjects, non-BMP characters included, must read the same in the independent reader.
            QCOMPARE(t.value(u"summary"_s).toString(), tasks.at(i).subject);
            // python3-icalendar 4.0 reads an escaped backslash followed by
            // an "n" as a line break, where libical and RFC 5545 read a
            // backslash and an "n". That one text is left to the other checks.
            if (!tasks.at(i).text.contains(u"\\n"_s))
                QCOMPARE(t.value(u"description"_s).toString(), normalizeLineBreaks(tasks.at(i).text, u"\n"_s));
            // PRIORITY holds icalPriority's 0 to 9 value. The exact number goes in X-ZARN-PRIORITY
            // as priorityField writes it.
            QCOMPARE(t.value(u"priority"_s).toInt(), icalPriority(tasks.at(i).priority));
            QCOMPARE(t.value(u"exact"_s).toString(), QString::fromLatin1(priorityField(tasks.at(i).priority)));
            QVERIFY(!t.value(u"uid"_s).toString().isEmpty());
            QVERIFY(t.value(u"stamp"_s).toBool());
        }
    }
};

// QTEST_GUILESS_MAIN runs under a QCoreApplication with no screen, which is why commonMarkHeadings
// silences the font-sizing warnings.
QTEST_GUILESS_MAIN(TestFormats)
#include "tst_formats.moc"
