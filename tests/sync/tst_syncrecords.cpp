// Sync without a network: how an edit in Zarn changes the server's copy of
// a record (only Zarn's fields, every other line byte for byte), the
// records' round trip, the bookkeeping file, and the changes sync writes
// into the books.

#include "address/AddressBook.h"
#include "interop/FieldEncipher.h"
#include "store/Bin.h"
#include "store/RecordFile.h"
#include "sync/SyncBooks.h"
#include "sync/SyncRecords.h"
#include "sync/SyncState.h"
#include "todo/ToDoBook.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

// A card as another program writes it: a photo (folded), categories, a
// second phone, a grouped e-mail with its label, an address with a post
// office box and a country, a title before the name, a note.
const QByteArray kForeignCard =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "UID:phone-1234\r\n"
    "PRODID:-//Another Phone//EN\r\n"
    "N:Dyke;John;van;Dr.;Jr.\r\n"
    "FN:Dr. John van Dyke Jr.\r\n"
    "TEL;TYPE=CELL:(217) 555-0100\r\n"
    "TEL;TYPE=WORK:+1 217 555 0199\r\n"
    "item1.EMAIL;TYPE=INTERNET:john@example.org\r\n"
    "item1.X-ABLabel:private\r\n"
    "ADR;TYPE=HOME:PO 12;Apt 3;1 Main St;Springfield;IL;62701;USA\r\n"
    "CATEGORIES:family,friends\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEx\r\n"
    " 8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2w==\r\n"
    "NOTE:Met at the fair\\, 2019\r\n"
    "END:VCARD\r\n";

// Splits an object into logical lines. Removing each CRLF that is followed by one space rejoins
// folded lines. Splitting on LF and trimming then drops the CR and any edge whitespace, and the
// empty entry after the last line ending is removed. A folded property therefore counts as one
// line, so a change anywhere in it shows as one changed line.
QList<QByteArray> lines(const QByteArray& object)
{
    // Logical lines (folds joined), in order.
    QByteArray unfolded = object;
    // Only a fold written as CRLF plus a single space is rejoined, which is the form every object
    // in this file uses.
    unfolded.replace("\r\n ", "");
    QList<QByteArray> out = unfolded.split('\n');
    for (QByteArray& l : out)
        l = l.trimmed();
    out.removeAll(QByteArray());
    return out;
}

// The lines of `after` that are not in `before`, and the other way round.
QPair<QList<QByteArray>, QList<QByteArray>> difference(const QByteArray& before, const QByteArray& after)
{
    // Membership is tested with contains, so the check ignores order and counts duplicates once. A
    // line written twice in `after` but once in `before` is not reported as added. Each list keeps
    // the order of the object it came from, which the exact QCOMPARE calls below depend on.
    const QList<QByteArray> a = lines(before), b = lines(after);
    QList<QByteArray> added, removed;
    for (const QByteArray& l : b)
        if (!a.contains(l))
            added.append(l);
    for (const QByteArray& l : a)
        if (!b.contains(l))
            removed.append(l);
    return {added, removed};
}

// Only the names and the phone are set and every other field keeps its default. The tests pass the
// result to contactKey to get the key a book holds for that name.
Contact person(const QString& first, const QString& last, const QString& phone = {})
{
    Contact c;
    c.firstName = first;
    c.lastName = last;
    c.phoneNum = phone;
    return c;
}

} // namespace

// Qt Test runs each private slot as a test case. editChangesOnlyZarnsLines_data supplies the rows
// for editChangesOnlyZarnsLines. No test here needs a network; every object is built in memory or
// in a temporary folder.
class TestSyncRecords : public QObject
{
    Q_OBJECT

private slots:
    void editChangesOnlyZarnsLines_data();
    void editChangesOnlyZarnsLines();
    void unchangedRecordKeepsEveryByte();
    void theEditGoesToThePreferredPhoneAndEmail();
    void oddCopyGetsTheEditWhole();
    void taskEditKeepsTheRestOfTheCalendar();
    void taskDueInTheCopysZone();
    void newObjectsReadBack();
    void stateRoundTrip();
    void damagedStateIsAnError();
    void bookChangesFollowWhatTheBookHolds();
    void taskChangesKeepDueDates();
};

// Each row names one field to edit and the exact logical lines the merge must add and remove,
// compared with the output of difference. The phone row keeps the "(217)" area code and changes
// only the number. The street row clears the first two address parts: "PO 12;Apt 3;1 Main St"
// becomes ";;9 Elm Rd", while the city, region, postcode and country stay.
void TestSyncRecords::editChangesOnlyZarnsLines_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArrayList>("added");
    QTest::addColumn<QByteArrayList>("removed");

    QTest::newRow("phone") << u"phone"_s << u"555-0142"_s
                           << QByteArrayList{"TEL;TYPE=CELL:(217) 555-0142"}
                           << QByteArrayList{"TEL;TYPE=CELL:(217) 555-0100"};
    QTest::newRow("street keeps the country")
        << u"street"_s << u"9 Elm Rd"_s
        << QByteArrayList{"ADR;TYPE=HOME:;;9 Elm Rd;Springfield;IL;62701;USA"}
        << QByteArrayList{"ADR;TYPE=HOME:PO 12;Apt 3;1 Main St;Springfield;IL;62701;USA"};
    QTest::newRow("e-mail keeps its group")
        << u"email"_s << u"jvd@example.net"_s << QByteArrayList{"item1.EMAIL;TYPE=INTERNET:jvd@example.net"}
        << QByteArrayList{"item1.EMAIL;TYPE=INTERNET:john@example.org"};
    // The card's family name reads as "van Dyke" because the middle N part is joined to it (see
    // the QCOMPAREs in the test). Setting it to "Dijk" therefore empties that part:
    // "Dyke;John;van" becomes "Dijk;John;". N keeps the title and suffix, but the rebuilt FN is
    // only "John Dijk".
    QTest::newRow("name keeps title and suffix")
        << u"last"_s << u"Dijk"_s << QByteArrayList{"N:Dijk;John;;Dr.;Jr.", "FN:John Dijk"}
        << QByteArrayList{"N:Dyke;John;van;Dr.;Jr.", "FN:Dr. John van Dyke Jr."};
    // The card has no URL line, so this edit only adds a line and removes nothing.
    QTest::newRow("web site is added")
        << u"web"_s << u"https://example.org/john"_s << QByteArrayList{"URL:https://example.org/john"}
        << QByteArrayList{};
}

// A card that prefers its second phone and e-mail address: Zarn shows
// those, and an edit rewrites those lines, every other line as it was.
void TestSyncRecords::theEditGoesToThePreferredPhoneAndEmail()
{
    // The work phone gains the pref marker and a second EMAIL with PREF=1 is added after the
    // grouped one. The card then prefers lines other than the first TEL and the first EMAIL.
    QByteArray card = kForeignCard;
    card.replace("TEL;TYPE=WORK:+1 217 555 0199", "TEL;TYPE=WORK,pref:+1 217 555 0199");
    card.replace("item1.X-ABLabel:private\r\n", "item1.X-ABLabel:private\r\nEMAIL;PREF=1:jvd@work.example\r\n");
    const std::optional<Contact> held = contactOfCard(card);
    QVERIFY(held);
    // The preferred address is read, not the grouped item1 address that comes first in the card.
    QCOMPARE(held->email, u"jvd@work.example"_s);
    Contact edited = *held;
    edited.phoneNum = u"555-0177"_s;
    // With the area code cleared, the rewritten TEL line holds only the number, as the check below
    // expects.
    edited.areaCode.clear();
    edited.email = u"john@work.example"_s;
    const QByteArray merged = mergeCard(card, edited);
    const std::optional<Contact> back = contactOfCard(merged);
    QVERIFY(back);
    QCOMPARE(back->phoneNum, u"555-0177"_s);
    QCOMPARE(back->email, u"john@work.example"_s);
    const QList<QByteArray> now = lines(merged);
    // The marker parameters stay on both rewritten lines: ",pref" on the TEL line and "PREF=1" on
    // the EMAIL line.
    QVERIFY2(now.contains("TEL;TYPE=WORK,pref:555-0177"), merged.constData());
    QVERIFY2(now.contains("EMAIL;PREF=1:john@work.example"), merged.constData());
    // Every line of the original card, except the two lines the edit rewrites and any REV line,
    // must still be present unchanged in the merged card.
    for (const QByteArray& l : lines(card)) {
        if (l.startsWith("TEL;TYPE=WORK") || l.startsWith("EMAIL;PREF") || l.startsWith("REV"))
            continue;
        QVERIFY2(now.contains(l), l.constData());
    }
}

void TestSyncRecords::editChangesOnlyZarnsLines()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QByteArrayList, added);
    QFETCH(QByteArrayList, removed);

    const std::optional<Contact> held = contactOfCard(kForeignCard);
    QVERIFY(held);
    // The reading side of the name rule: N "Dyke;John;van;Dr.;Jr." gives the first name John and
    // the family name "van Dyke".
    QCOMPARE(held->firstName, u"John"_s);
    QCOMPARE(held->lastName, u"van Dyke"_s);
    Contact edited = *held;
    // Any field name not matched earlier falls through to webSite. In the rows above, only "web"
    // reaches that branch.
    if (field == u"phone"_s)
        edited.phoneNum = value;
    else if (field == u"street"_s)
        edited.street = value;
    else if (field == u"email"_s)
        edited.email = value;
    else if (field == u"last"_s)
        edited.lastName = value;
    else
        edited.webSite = value;

    const QByteArray merged = mergeCard(kForeignCard, edited);
    // The merged card is compared logically with the card it came from, so `gained` and `lost`
    // must equal the row's lists exactly, in order.
    const auto [gained, lost] = difference(kForeignCard, merged);
    QCOMPARE(QByteArrayList(gained), added);
    QCOMPARE(QByteArrayList(lost), removed);
    // Every line Zarn does not hold stands as it stood, folds and all.
    for (const char* kept : {"PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEx\r\n"
                             " 8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/2w==\r\n",
                             "TEL;TYPE=WORK:+1 217 555 0199\r\n", "CATEGORIES:family,friends\r\n", "UID:phone-1234\r\n",
                             "item1.X-ABLabel:private\r\n", "NOTE:Met at the fair\\, 2019\r\n"})
        QVERIFY2(merged.contains(kept), kept);
    // And the card reads back as edited.
    const std::optional<Contact> back = contactOfCard(merged);
    QVERIFY(back);
    // sameSyncContact compares the fields sync works with, so an edit that is written but read
    // back differently fails here.
    QVERIFY(sameSyncContact(*back, edited));
}

// Merging a contact into the very card it was read from must return the input bytes exactly: no
// reordering, no refolding and no added line.
void TestSyncRecords::unchangedRecordKeepsEveryByte()
{
    const std::optional<Contact> held = contactOfCard(kForeignCard);
    QVERIFY(held);
    QCOMPARE(mergeCard(kForeignCard, *held), kForeignCard);
}

void TestSyncRecords::oddCopyGetsTheEditWhole()
{
    // Two VERSION lines: a reader folds the lines after the second as 2.1.
    const QByteArray odd = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:odd-1\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n"
                           "VERSION:2.1\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n";
    const std::optional<Contact> held = contactOfCard(odd);
    QVERIFY(held);
    Contact edited = *held;
    // The address is long enough that the written EMAIL line goes past a line's length and has to
    // be folded.
    edited.email = u"ann.lee@example.org.with.a.long.domain.name.that.makes.the.line.fold"_s;
    const QByteArray merged = mergeCard(odd, edited);
    const std::optional<Contact> back = contactOfCard(merged);
    QVERIFY(back);
    // Read back, the merged copy must match the edit even though the source had two VERSION lines.
    // The UID line must also survive.
    QVERIFY(sameSyncContact(*back, edited));
    QVERIFY(merged.contains("UID:odd-1\r\n"));
}

void TestSyncRecords::taskEditKeepsTheRestOfTheCalendar()
{
    const QByteArray calendar =
        "BEGIN:VCALENDAR\r\n"
        "VERSION:2.0\r\n"
        "PRODID:-//Another Client//EN\r\n"
        "BEGIN:VTIMEZONE\r\n"
        "TZID:Europe/Berlin\r\n"
        "BEGIN:STANDARD\r\n"
        "DTSTART:19701025T030000\r\n"
        "TZOFFSETFROM:+0200\r\n"
        "TZOFFSETTO:+0100\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
        "END:STANDARD\r\n"
        "END:VTIMEZONE\r\n"
        "BEGIN:VTODO\r\n"
        "UID:task-77@other\r\n"
        "DTSTAMP:20261201T080000Z\r\n"
        "SUMMARY:Renew passport\r\n"
        "DUE;TZID=Europe/Berlin:20261220T090000\r\n"
        "STATUS:IN-PROCESS\r\n"
        "CATEGORIES:papers\r\n"
        "BEGIN:VALARM\r\n"
        "ACTION:DISPLAY\r\n"
        "DESCRIPTION:Passport!\r\n"
        "TRIGGER:-PT1H\r\n"
        "END:VALARM\r\n"
        "END:VTODO\r\n"
        "END:VCALENDAR\r\n";
    // The zone is the one in which the DUE line's TZID local time is read and written.
    const QTimeZone zone("Europe/Berlin");
    const std::optional<SyncTask> held = taskOfCalendar(calendar, zone);
    QVERIFY(held);
    QCOMPARE(held->subject, u"Renew passport"_s);
    QCOMPARE(held->facts.dueDate, QDate(2026, 12, 20));
    QVERIFY(!held->facts.done);

    // The stamp is passed to mergeCalendar, which the expected lines show becoming the new
    // DTSTAMP. The COMPLETED line comes from facts.completed, which is set to the same moment.
    const QDateTime stamp(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
    SyncTask done = *held;
    done.facts.done = true;
    done.facts.completed = stamp;
    const QByteArray merged = mergeCalendar(calendar, done, stamp, zone);
    const auto [gained, lost] = difference(calendar, merged);
    // Exactly three lines change: the new DTSTAMP, the status, and an added COMPLETED line. DUE,
    // CATEGORIES, the VTIMEZONE block and the alarm are untouched.
    QCOMPARE(QByteArrayList(gained),
             (QByteArrayList{"DTSTAMP:20261214T100000Z", "STATUS:COMPLETED", "COMPLETED:20261214T100000Z"}));
    QCOMPARE(QByteArrayList(lost), (QByteArrayList{"DTSTAMP:20261201T080000Z", "STATUS:IN-PROCESS"}));
    // The alarm's DESCRIPTION is not the task's.
    QVERIFY(merged.contains("BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Passport!\r\nTRIGGER:-PT1H\r\nEND:VALARM\r\n"));

    // Open again: the status says so, the completion goes.
    SyncTask reopened = done;
    reopened.facts.done = false;
    reopened.facts.completed = {};
    // This merges into the already merged text, so a second merge must take away what the first
    // one added.
    const QByteArray again = mergeCalendar(merged, reopened, stamp, zone);
    QVERIFY(again.contains("STATUS:NEEDS-ACTION\r\n"));
    // "COMPLETED:" matches only a COMPLETED property line. "STATUS:COMPLETED" is followed by CRLF
    // and would not match, so the status line cannot hide a missed removal.
    QVERIFY(!again.contains("COMPLETED:"));
    QVERIFY(again.contains("DUE;TZID=Europe/Berlin:20261220T090000\r\n"));
    const std::optional<SyncTask> back = taskOfCalendar(again, zone);
    QVERIFY(back);
    QVERIFY(sameSyncTask(*back, reopened));
}

void TestSyncRecords::taskDueInTheCopysZone()
{
    // A task another client keeps in a Windows-named zone with its
    // VTIMEZONE: due 9:00 in Berlin, which is 3:00 for a user in New York.
    const QByteArray calendar =
        "BEGIN:VCALENDAR\r\n"
        "PRODID:-//Microsoft Corporation//Outlook 16.0 MIMEDIR//EN\r\n"
        "VERSION:2.0\r\n"
        "BEGIN:VTIMEZONE\r\n"
        "TZID:W. Europe Standard Time\r\n"
        "BEGIN:STANDARD\r\n"
        "DTSTART:16011028T030000\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
        "TZOFFSETFROM:+0200\r\n"
        "TZOFFSETTO:+0100\r\n"
        "END:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\n"
        "DTSTART:16010325T020000\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
        "TZOFFSETFROM:+0100\r\n"
        "TZOFFSETTO:+0200\r\n"
        "END:DAYLIGHT\r\n"
        "END:VTIMEZONE\r\n"
        "BEGIN:VTODO\r\n"
        "UID:task-88@other\r\n"
        "DTSTAMP:20261201T080000Z\r\n"
        "SUMMARY:Wrap presents\r\n"
        "DUE;TZID=\"W. Europe Standard Time\":20261224T090000\r\n"
        "END:VTODO\r\n"
        "END:VCALENDAR\r\n";
    const QTimeZone zone("America/New_York");
    // The due time is read in the user's zone. 09:00 at +0100 is 08:00 UTC, and at New York's
    // winter offset of -0500 that is 03:00, which is the dueTime expected.
    const std::optional<SyncTask> held = taskOfCalendar(calendar, zone);
    QVERIFY(held);
    QCOMPARE(held->facts.dueDate, QDate(2026, 12, 24));
    QCOMPARE(held->facts.dueTime, QTime(3, 0));

    // An edit that leaves the due date alone leaves its line, and the
    // zone it names, as they stand.
    const QDateTime stamp(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
    SyncTask renamed = *held;
    renamed.subject = u"Wrap the presents"_s;
    const QByteArray merged = mergeCalendar(calendar, renamed, stamp, zone);
    const auto [gained, lost] = difference(calendar, merged);
    // Only DTSTAMP and SUMMARY change. The DUE line keeps its quoted Windows-style TZID, even
    // though the task was read in another zone.
    QCOMPARE(QByteArrayList(gained), (QByteArrayList{"DTSTAMP:20261214T100000Z", "SUMMARY:Wrap the presents"}));
    QCOMPARE(QByteArrayList(lost), (QByteArrayList{"DTSTAMP:20261201T080000Z", "SUMMARY:Wrap presents"}));
    QVERIFY(merged.contains("DUE;TZID=\"W. Europe Standard Time\":20261224T090000\r\n"));

    // A new due time is the moment in UTC.
    SyncTask later = renamed;
    // A due time of 04:30 in New York is 09:30 UTC. The merge therefore replaces the TZID form
    // with "DUE:…T093000Z", and the VTIMEZONE block is left in place.
    later.facts.dueTime = QTime(4, 30);
    const QByteArray moved = mergeCalendar(merged, later, stamp, zone);
    const auto [added, removed] = difference(merged, moved);
    QCOMPARE(QByteArrayList(added), QByteArrayList{"DUE:20261224T093000Z"});
    QCOMPARE(QByteArrayList(removed), QByteArrayList{"DUE;TZID=\"W. Europe Standard Time\":20261224T090000"});
    const std::optional<SyncTask> back = taskOfCalendar(moved, zone);
    QVERIFY(back);
    QVERIFY(sameSyncTask(*back, later));
    // So does a new object's.
    QVERIFY(newCalendar(later, u"zarn-3"_s, stamp, zone).contains("DUE:20261224T093000Z\r\n"));
}

void TestSyncRecords::newObjectsReadBack()
{
    // Non-ASCII letters in the names and a semicolon in the street must survive escaping when the
    // card is written and parsed back.
    Contact c = person(u"Zoë"_s, u"Ørsted-Ünal"_s, u"555-0100"_s);
    c.areaCode = u"217"_s;
    c.street = u"Rue de l'Église; 4"_s;
    c.email = u"zoe@example.org"_s;
    const QByteArray card = newCard(c, u"zarn-1"_s);
    QVERIFY(card.contains("UID:zarn-1\r\n"));
    const std::optional<Contact> back = contactOfCard(card);
    QVERIFY(back);
    QVERIFY(sameSyncContact(*back, c));
    // contactPrint must be equal too, so reading the card back changes nothing that the print
    // covers.
    QCOMPARE(contactPrint(*back), contactPrint(c));

    // The text holds a CRLF, so the written calendar must escape the line break and give it back
    // whole.
    SyncTask t{u"Call the bank"_s, u"ask about\r\nthe fee"_s, 2.5, {}};
    t.facts.dueDate = QDate(2026, 12, 24);
    t.facts.dueTime = QTime(18, 0);
    const QDateTime stamp(QDate(2026, 12, 14), QTime(10, 0), Qt::UTC);
    // No zone is passed here, unlike the calls above, and the read at the next step also gives
    // none.
    const QByteArray calendar = newCalendar(t, u"zarn-2"_s, stamp);
    QVERIFY(calendar.contains("UID:zarn-2\r\n"));
    const std::optional<SyncTask> task = taskOfCalendar(calendar);
    QVERIFY(task);
    QVERIFY(sameSyncTask(*task, t));
    // A calendar with no VTODO, and input that is not a vCard at all, both give an empty optional
    // rather than a blank record.
    QVERIFY(!taskOfCalendar("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n"));
    QVERIFY(!contactOfCard("not a card"));
    // An object with two cards, or a card without a name beside one with a
    // name, is none of Zarn's records (an edit would not know which card).
    QVERIFY(!contactOfCard(newCard(c, u"a"_s) + newCard(person(u"Ann"_s, u"Lee"_s), u"b"_s)));
    // A nameless card ahead of a named one also makes the whole object unreadable. It is not read
    // as the named card.
    QVERIFY(!contactOfCard("BEGIN:VCARD\r\nVERSION:3.0\r\nNOTE:x\r\nEND:VCARD\r\n" + newCard(c, u"a"_s)));
}

// This round-trip exercises values the bookkeeping file must escape. There are a URL, a token that
// is itself a URL, a quoted ctag, a path with a %20, a key with an embedded NUL, and an item with
// an empty etag. The task copy holds NUL, CR, LF, a space and 0x01, with its length given
// explicitly so the NUL is kept.
void TestSyncRecords::stateRoundTrip()
{
    QTemporaryDir dir;
    SyncState state;
    state.contacts.url = QUrl(u"http://127.0.0.1:5232/alice/contacts/"_s);
    state.contacts.token = "http://radicale.org/ns/sync/abc";
    state.contacts.ctag = "\"c-1\"";
    state.contacts.items.insert(u"/alice/contacts/a%20b.vcf"_s,
                                SyncedItem{"\"e1\"", u"John\0van Dyke"_s, "0a1b", kForeignCard});
    state.contacts.items.insert(u"/alice/contacts/pending.vcf"_s, SyncedItem{{}, u"Ann\0Lee"_s, "ff", "BEGIN:VCARD"});
    state.tasks.url = QUrl(u"http://127.0.0.1:5232/alice/tasks/"_s);
    state.tasks.items.insert(u"/alice/tasks/x.ics"_s, SyncedItem{"\"t\"", {}, {}, QByteArray("\0\r\n \x01", 5)});
    const QString path = syncStatePath(dir.path());
    QVERIFY(saveSyncState(path, state).ok());
    SyncState back;
    QVERIFY(loadSyncState(path, back).ok());
    QCOMPARE(back.contacts.url, state.contacts.url);
    QCOMPARE(back.contacts.token, state.contacts.token);
    QCOMPARE(back.contacts.ctag, state.contacts.ctag);
    // The tasks token was never set and must read back empty, not as some placeholder.
    QCOMPARE(back.tasks.token, QByteArray());
    QCOMPARE(back.contacts.items.size(), 2);
    // Every item of both collections is looked up by its href path, and all four stored fields are
    // compared.
    for (const auto* c : {&state.contacts, &state.tasks}) {
        const CollectionState& b = c == &state.contacts ? back.contacts : back.tasks;
        for (auto it = c->items.cbegin(); it != c->items.cend(); ++it) {
            QVERIFY(b.items.contains(it.key()));
            const SyncedItem& i = b.items.value(it.key());
            QCOMPARE(i.etag, it->etag);
            QCOMPARE(i.key, it->key);
            QCOMPARE(i.print, it->print);
            QCOMPARE(i.copy, it->copy);
        }
    }
    // No bookkeeping yet is an empty state.
    SyncState none;
    // A file that does not exist loads as success and an empty state, so a first sync starts from
    // nothing.
    QVERIFY(loadSyncState(dir.filePath(u"missing.dat"_s), none).ok());
    QVERIFY(none.contacts.items.isEmpty());
}

void TestSyncRecords::damagedStateIsAnError()
{
    QTemporaryDir dir;
    const QString path = syncStatePath(dir.path());
    // Each damaged input overwrites the same file, using Truncate so nothing of the previous input
    // remains.
    for (const QByteArray& bytes : {QByteArray("ZARNSYNC 1\r\nI - - - - -\r\n"), QByteArray("something else\r\n"),
                                    QByteArray("ZARNSYNC 1\r\nC contacts !!! -\r\n")}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        SyncState state;
        const Status loaded = loadSyncState(path, state);
        QVERIFY2(!loaded.ok(), bytes.constData());
        // A failed load must also leave the target state empty, with nothing partly read.
        QVERIFY(state.contacts.items.isEmpty());
    }
}

void TestSyncRecords::bookChangesFollowWhatTheBookHolds()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"address.dat"_s);
    const Encipher encipher = bulkEncipher();
    const AddressBook book(path);
    QVERIFY(book.save(person(u"Ann"_s, u"Lee"_s, u"1"_s), SortKey::LastName, encipher).status.ok());
    QVERIFY(book.save(person(u"Bob"_s, u"Roe"_s, u"2"_s), SortKey::LastName, encipher).status.ok());
    QVERIFY(book.save(person(u"Cy"_s, u"Poe"_s, u"3"_s), SortKey::LastName, encipher).status.ok());
    // The keys and prints sync saw are read before any change. A change only applies if its print
    // still matches the entry in the book.
    const SyncLocal<Contact> before = readSyncContacts(path);
    QCOMPARE(before.order.size(), 3);

    using Change = SyncLocalChange<Contact>;
    // Each change carries a kind, the key sync knew, the print sync saw and the new record. The
    // "stale" print on Bob does not match what the book holds, so his removal is refused.
    QList<Change> changes{
        // Ann as sync saw her: replaced, and renamed.
        Change{Change::Replace, contactKey(person(u"Ann"_s, u"Lee"_s)), before.byKey.value(contactKey(person(u"Ann"_s, u"Lee"_s))).print,
               person(u"Ann"_s, u"Lee-Hart"_s, u"11"_s)},
        // Bob changed since sync looked: left alone.
        Change{Change::Remove, contactKey(person(u"Bob"_s, u"Roe"_s)), "stale", {}},
        // Cy removed.
        Change{Change::Remove, contactKey(person(u"Cy"_s, u"Poe"_s)), before.byKey.value(contactKey(person(u"Cy"_s, u"Poe"_s))).print, {}},
        // A name the book holds already is not added twice.
        Change{Change::Add, {}, {}, person(u"Bob"_s, u"Roe"_s, u"99"_s)},
        Change{Change::Add, {}, {}, person(u"Dee"_s, u"Fox"_s, u"4"_s)},
    };
    QVERIFY(applyContactChanges(path, changes, encipher).ok());
    QList<bool> done;
    for (const Change& c : changes)
        done.append(c.done);
    // Only Ann's replacement, Cy's removal and Dee's addition apply. The stale removal and the
    // duplicate add of Bob are both refused and reported as not done.
    QCOMPARE(done, (QList<bool>{true, false, true, false, true}));

    const SyncLocal<Contact> after = readSyncContacts(path);
    QCOMPARE(after.order, (QList<QString>{contactKey(person(u"Ann"_s, u"Lee-Hart"_s)), contactKey(person(u"Bob"_s, u"Roe"_s)),
                                          contactKey(person(u"Dee"_s, u"Fox"_s))}));
    // Bob's phone is still "2". Neither the refused removal nor the refused add with "99" touched
    // his entry.
    QCOMPARE(after.byKey.value(contactKey(person(u"Bob"_s, u"Roe"_s))).item.phoneNum, u"2"_s);
    // What was replaced or removed is in the bin.
    const QList<BinItem> kept = Bin::besideFile(path).list().items;
    QStringList labels;
    for (const BinItem& item : kept)
        labels.append(AddressBook::binLabel(item));
    // Sorting the labels makes the comparison independent of the order the bin lists its items in.
    labels.sort();
    QCOMPARE(labels, (QStringList{u"Ann Lee"_s, u"Cy Poe"_s}));
}

void TestSyncRecords::taskChangesKeepDueDates()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"todo.dat"_s);
    const Encipher encipher = bulkEncipher();
    const ToDoBook book(path);
    // The existing task is keyed by its subject, "Old", which the Replace change below uses as its
    // key.
    QVERIFY(book.save(u"Old"_s, u"text"_s, 1, encipher).status.ok());
    SyncTask due{u"Pay rent"_s, u"by transfer"_s, 2, {}};
    due.facts.dueDate = QDate(2026, 12, 31);
    due.facts.dueTime = QTime(9, 30);
    SyncTask done{u"Old"_s, u"text"_s, 1, {}};
    done.facts.done = true;
    const SyncLocal<SyncTask> before = readSyncTasks(path);
    using Change = SyncLocalChange<SyncTask>;
    // One change adds a task with a due date and time, and the other replaces "Old" with a done
    // copy, keyed by the print read above.
    QList<Change> changes{Change{Change::Add, {}, {}, due},
                          Change{Change::Replace, u"Old"_s, before.byKey.value(u"Old"_s).print, done}};
    QVERIFY(applyTaskChanges(path, changes, encipher).ok());
    QVERIFY(changes.at(0).done && changes.at(1).done);
    const SyncLocal<SyncTask> after = readSyncTasks(path);
    QCOMPARE(after.byKey.size(), 2);
    // The added task keeps its due date and time through the book, checked with sameSyncTask.
    QVERIFY(sameSyncTask(after.byKey.value(u"Pay rent"_s).item, due));
    QVERIFY(after.byKey.value(u"Old"_s).item.facts.done);
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSyncRecords)
#include "tst_syncrecords.moc"
