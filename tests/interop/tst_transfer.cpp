// Import and export through the books: Zarn -> file -> Zarn gives the same
// bytes in the data files, conflicts are never resolved behind the user's
// back, an import writes all or nothing, and a backup restored into a fresh
// installation holds the same records.

#include "InteropKit.h"

#include "address/AddressBook.h"
#include "interop/Backup.h"
#include "interop/BookTransfer.h"
#include "interop/Csv.h"
#include "interop/VCard.h"
#include "logbook/LogBookFile.h"
#include "memo/MemoBook.h"
#include "store/Bin.h"
#include "store/Settings.h"
#include "todo/ToDoBook.h"

#include <QProcess>
#include <QTest>

#include <sys/stat.h>

using namespace zarn;
using namespace zarn::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Builds a contact with only the first name, last name, street and phone set; every other field
// keeps Contact's default. The conflict tests need no more than these fields to make records that
// match or differ.
Contact contact(const QString& first, const QString& last, const QString& street = QString(),
                const QString& phone = QString())
{
    Contact c;
    c.firstName = first;
    c.lastName = last;
    c.street = street;
    c.phoneNum = phone;
    return c;
}

// Four contacts whose fields hold a semicolon, a comma, a backslash, a missing first or last name,
// accented and CJK letters, an emoji outside the 16-bit range and a long text. Each braced list
// sets Contact's fields in declaration order. The round-trip and backup tests compare against this
// list, so adding a contact changes their expected counts.
QList<Contact> sampleContacts()
{
    QList<Contact> out{
        {u"John"_s, u"van Dyke"_s, u"1 Long Road; Rear, Suite 4"_s, u"Springfield"_s, u"IL"_s, u"62701"_s, u"217"_s,
         u"555-0123"_s, u"john@example.com"_s, u"www.example.com/~john"_s},
        {u"Madonna"_s, QString(), QString(), QString(), QString(), QString(), QString(), u"(555) 0100"_s, QString(), QString()},
        {QString(), u"Nobody"_s, u"Back\\slash street"_s, u"Zürich"_s, u"ZH"_s, u"8001"_s, QString(), QString(),
         QString(), QString()},
        {u"Émilie"_s, u"Zoë Dubois 😀"_s, u"12 rue des Lilas, with a name long enough to be folded in a vCard ✓"_s,
         u"東京"_s, u"Kantō"_s, u"100-0001"_s, u"03"_s, u"1234-5678"_s, u"émilie@example.fr"_s, u"https://example.fr/a,b"_s},
    };
    return out;
}

// Reduces each contact to "display name | street", the form the conflict expectations are written
// in. For example, John Smith at Old Street gives "John Smith | Old Street", and a contact with no
// street gives "New Person | ".
QStringList namesOf(const QList<Contact>& contacts)
{
    QStringList out;
    for (const Contact& c : contacts)
        out.append(c.displayName() + u" | "_s + c.street);
    return out;
}

// The mode bits of a file.
int modeOf(const QString& path)
{
    // The zero-initialised stat buffer is only read when stat succeeds. A missing file yields -1,
    // so a comparison with 0600 or 0700 fails instead of matching by chance.
    struct stat st{};
    // Masks st_mode with 0777, keeping only the permission bits, so the file-type bits never enter
    // the comparison.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// Each slot builds its own TestInstallation or QTemporaryDir, so no test reads another's files and
// the slots may run in any order. Every book is written with fixedKeyEncipher(), which is what
// lets two users' data files be compared byte for byte.
class TestTransfer : public QObject
{
    Q_OBJECT

private slots:
    // The identities of a book's contacts, in file order.
    static QStringList contactUids(const QString& addressPath)
    {
        // The identity index is read once, before the scan. scanRecords then walks the raw
        // records, and the index turns each record into its UID.
        const RecordIdIndex ids = AddressBook(addressPath).identities();
        QStringList out;
        (void)scanRecords(addressPath, AddressBook::kFieldCount, [&](qsizetype, const FieldView* r) {
            // Placeholder records are skipped, leaving one entry per real contact in file order.
            if (!AddressBook::isPlaceholder(r))
                out.append(AddressBook::uidOf(ids, r));
        });
        return out;
    }

    // Both vCard rows use the same file name; only the format value tells them apart. The format
    // goes through an int column because the data table stores it as an int.
    void contactsRoundTrip_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<int>("format");
        QTest::newRow("vCard 4.0") << u"out.vcf"_s << int(ContactFormat::VCard4);
        QTest::newRow("vCard 3.0") << u"out.vcf"_s << int(ContactFormat::VCard3);
        QTest::newRow("CSV") << u"out.csv"_s << int(ContactFormat::Csv);
    }

    // Alice saves the sample contacts, exports them, and Bob imports the file into his empty book.
    // Bob's data file must then equal Alice's byte for byte, and a second import into Alice's own
    // book must change nothing.
    void contactsRoundTrip()
    {
        QFETCH(QString, fileName);
        QFETCH(int, format);
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        QVERIFY(install.addUser(u"bob"_s, u"b"_s));
        const AddressBook alice(install.file(u"alice"_s, u"address.dat"_s));
        for (const Contact& c : sampleContacts())
            QVERIFY(alice.save(c, SortKey::LastName, fixedKeyEncipher()).status.ok());
        const QString file = install.path() + u'/' + fileName;
        QVERIFY(exportContacts(install.file(u"alice"_s, u"address.dat"_s), file, ContactFormat(format)).ok());
        // An exported file is expected to be readable and writable by its owner alone.
        QCOMPARE(modeOf(file), 0600);

        const ImportOutcome imported = importContactsFile(install.file(u"bob"_s, u"address.dat"_s), file,
                                                          fixedKeyEncipher(), {});
        QVERIFY2(imported.ok(), qPrintable(imported.error));
        // A full round trip: every card is added and no field is reported as lost.
        QCOMPARE(imported.report->added, sampleContacts().size());
        QVERIFY(imported.report->losses.isEmpty());
        // Byte equality covers order, sort key, enciphered texts and UIDs together.
        QCOMPARE(readFile(install.file(u"bob"_s, u"address.dat"_s)), readFile(install.file(u"alice"_s, u"address.dat"_s)));
        // A card carries its contact's identity to the other book.
        const QStringList aliceIds = contactUids(install.file(u"alice"_s, u"address.dat"_s));
        // Every stored contact has a UID, and each UID carries the "zarn-" prefix.
        QCOMPARE(aliceIds.size(), sampleContacts().size());
        QVERIFY(std::all_of(aliceIds.cbegin(), aliceIds.cend(), [](const QString& u) { return u.startsWith(u"zarn-"_s); }));
        // UIDs are only required to carry over for the vCard formats. A CSV import leaves Bob's
        // identities unchecked.
        if (format != int(ContactFormat::Csv))
            QCOMPARE(contactUids(install.file(u"bob"_s, u"address.dat"_s)), aliceIds);

        // Read back into the book it came from: everything is there already.
        const QByteArray before = readFile(install.file(u"alice"_s, u"address.dat"_s));
        const ImportOutcome again = importContactsFile(install.file(u"alice"_s, u"address.dat"_s), file,
                                                       fixedKeyEncipher(), {});
        QVERIFY2(again.ok(), qPrintable(again.error));
        QCOMPARE(again.report->unchanged, sampleContacts().size());
        QCOMPARE(again.report->added + again.report->replaced + again.report->skipped, 0);
        QCOMPARE(readFile(install.file(u"alice"_s, u"address.dat"_s)), before);
    }

    // The same records are exported in each of the three formats and compared with what the
    // formatting functions produce from the book's read-back contacts.
    void exportWritesTheStoredTexts_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("vCard 4.0") << int(ContactFormat::VCard4);
        QTest::newRow("vCard 3.0") << int(ContactFormat::VCard3);
        QTest::newRow("CSV") << int(ContactFormat::Csv);
    }

    // An export formats each field's text straight from the file's bytes:
    // it must write what the contacts read back from the file give, for
    // texts of every kind (characters beyond 8 bits, old 8-bit codes, a
    // damaged character, line breaks, quotes, commas, blanks at the ends)
    // and for a book long enough to be formatted in two halves at once.
    void exportWritesTheStoredTexts()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"address.dat"_s);
        // A field as an older writer could store it: key "A", then each
        // Windows-1252 code shifted by it ("0" lies below the key: damaged).
        const auto stored = [](QByteArrayView plain) {
            QByteArray out("A");
            for (char c : plain)
                out += c == '0' ? '0' : char(static_cast<unsigned char>(c) + 65);
            // Byte sums above 255 wrap when cast back to char, but none of the plain texts used
            // here reach that.
            return Field::quotedText(out);
        };
        // The book begins with its placeholder record, which is never read back as a contact. That
        // is why the contact count compared below is records.size() - 1.
        QList<Record> records{AddressBook::placeholder()};
        for (const Contact& c : sampleContacts())
            records.append(AddressBook::record(c, fixedKeyEncipher()));
        // One raw ten-field record mixes key-shifted fields with two fields written by
        // Field::quotedText without a key. It shows the export takes each field's text from the
        // bytes in whatever form they were stored.
        records.append({stored("Old \x80 euro"), stored(" blank at both ends "), stored("two\r\nlines, \"quoted\""),
                        stored("da0maged"), stored("a;b\\c"), stored(""), Field::quotedText("\xE9\xE8"),
                        Field::quotedText("555"), stored("\xA9"), stored("x")});
        // The 4100 generated contacts make the book long enough for the two-halves formatting the
        // comment above describes. The check for "First4099" below shows the last of them reached
        // the output.
        for (int i = 0; i < 4100; ++i)
            records.append(AddressBook::record(contact(u"First%1"_s.arg(i), u"Last"_s, u"Street %1"_s.arg(i)),
                                               fixedKeyEncipher()));
        // A namesake of the first contact, in the second half of the book
        // (written in a part of its own): its UID still counts the first.
        records.append(AddressBook::record(sampleContacts().first(), fixedKeyEncipher()));
        // rewriteRecords is handed a temporary path beside the data file as well as the data file
        // itself.
        QVERIFY(rewriteRecords(path, path + u".tmp"_s, records).ok());

        const QString file = dir.filePath(u"out"_s);
        // A fixed UTC stamp makes every REV line predictable: 2024-05-06 12:00 UTC gives
        // "REV:20240506T120000Z".
        const QDateTime stamp(QDate(2024, 5, 6), QTime(12, 0), QTimeZone::utc());
        // The book keeps a UID beside its second contact.
        const auto storedUid = [](qsizetype i) { return i == 1 ? u"stored-uid-1"_s : QString(); };
        QVERIFY(exportContacts(path, file, ContactFormat(format), {}, stamp, storedUid).ok());
        // The expected text is built from what the reader gives back for the same file. The export
        // must agree with the reader rather than with the plain texts written above.
        ContactsRead read = readAllContacts(path);
        QVERIFY(read.error.isEmpty());
        QCOMPARE(read.contacts.size(), records.size() - 1);
        // The reader does not supply the UID that storedUid provides, so it is set by hand.
        // Otherwise the expected vCards would differ from the export on that one line.
        read.contacts[1].uid = storedUid(1);
        const QByteArray expected = format == int(ContactFormat::Csv)
                                        ? formatContactsCsv(read.contacts)
                                        : formatVCards(read.contacts,
                                                       format == int(ContactFormat::VCard3) ? VCardVersion::V3
                                                                                            : VCardVersion::V4,
                                                       stamp);
        // Compared to the byte, including line endings, field order and folding.
        QCOMPARE(readFile(file), expected);
        // The 8-bit code in the first stored field must come out as its UTF-8 text.
        QVERIFY(expected.contains("Old \xE2\x82\xAC euro"));
        // The damaged '0' becomes '?' in the export rather than stopping the export.
        QVERIFY(expected.contains("da?maged"));
        // These bytes were stored with no key; they must be converted to UTF-8 all the same.
        QVERIFY(expected.contains("\xC3\xA9\xC3\xA8"));
        QVERIFY(expected.contains("First4099"));
        // CSV has neither a UID nor a REV line, so these checks apply only to the vCard rows.
        if (format != int(ContactFormat::Csv)) {
            QVERIFY(expected.contains("UID:stored-uid-1\r\n"));
            // Every card carries the REV stamp exactly once, so the count equals the number of
            // contacts.
            QCOMPARE(expected.count("REV:20240506T120000Z\r\n"), read.contacts.size());
        }
    }

    // The tasks are exported to an iCalendar file and imported into Bob's list. The result must be
    // byte-identical to Alice's and keep each task's UID.
    void tasksRoundTrip()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        QVERIFY(install.addUser(u"bob"_s, u"b"_s));
        const ToDoBook alice(install.file(u"alice"_s, u"todo.dat"_s));
        // The priorities include a fraction, a negative number, 1e20 and zero, to show that a
        // number is carried through the file without rounding or clamping. Two texts begin with or
        // contain CRLF line breaks.
        const QList<std::tuple<QString, QString, double>> tasks{
            {u"Call the bank"_s, u"About the loan,\r\nand the card."_s, 1},
            {u"Fraction"_s, QString(), 2.5},
            {u"Negative ✓"_s, u"\r\nleading blank line"_s, -3},
            {u"Huge"_s, u"x"_s, 1e20},
            {u"Zero 😀"_s, u"Ünïcödé"_s, 0}};
        for (const auto& [s, t, p] : tasks)
            QVERIFY(alice.save(s, t, p, fixedKeyEncipher()).status.ok());
        const QString file = install.path() + u"/tasks.ics"_s;
        // The export time is the current time. That is harmless here because only the imported
        // data files are compared, never the .ics text.
        QVERIFY(exportTasks(alice.dataPath(), file, QDateTime::currentDateTime()).ok());
        const ImportOutcome imported = importTasksFile(install.file(u"bob"_s, u"todo.dat"_s), file, fixedKeyEncipher(), {});
        QVERIFY2(imported.ok(), qPrintable(imported.error));
        QCOMPARE(imported.report->added, tasks.size());
        // Byte equality also shows that each priority came back exactly.
        QCOMPARE(readFile(install.file(u"bob"_s, u"todo.dat"_s)), readFile(alice.dataPath()));
        // Each task keeps its identity in the other list.
        QStringList aliceIds, bobIds;
        for (const TodoTask& t : alice.read().tasks)
            aliceIds.append(t.uid);
        for (const TodoTask& t : ToDoBook(install.file(u"bob"_s, u"todo.dat"_s)).read().tasks)
            bobIds.append(t.uid);
        QCOMPARE(aliceIds.size(), tasks.size());
        // No task may come out with an empty UID; an empty one would let the equality below hold
        // trivially.
        QVERIFY(!aliceIds.contains(QString()));
        QCOMPARE(bobIds, aliceIds);
    }

    void memosRoundTrip()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        QVERIFY(install.addUser(u"bob"_s, u"b"_s));
        const MemoBook alice(install.file(u"alice"_s, u"memo.dat"_s));
        // The subjects and texts begin with "#", hold blank lines, are empty, or use non-ASCII
        // characters. Each of these must survive a Markdown file, where "#" starts a heading.
        for (const auto& [s, t] : QList<std::pair<QString, QString>>{{u"Shopping"_s, u"Milk\r\nBread"_s},
                                                                      {u"# Hash subject"_s, u"# a line like a heading\r\n"_s},
                                                                      {u"Empty"_s, QString()},
                                                                      {u"Ünïcödé 😀"_s, u"\r\n\r\ntext"_s}})
            QCOMPARE(alice.save(s, t, fixedKeyEncipher()).outcome, MemoBook::Outcome::Added);
        const QString file = install.path() + u"/memos.md"_s;
        QVERIFY(exportMemos(install.file(u"alice"_s, u"memo.dat"_s), file).ok());
        const ImportOutcome imported =
            importMemoFiles(install.file(u"bob"_s, u"memo.dat"_s), {file}, fixedKeyEncipher(), {});
        QVERIFY2(imported.ok(), qPrintable(imported.error));
        // All four memos come back from the single Markdown file.
        QCOMPARE(imported.report->added, 4);
        QCOMPARE(readFile(install.file(u"bob"_s, u"memo.dat"_s)), readFile(install.file(u"alice"_s, u"memo.dat"_s)));
    }

    // The log book is exported as Markdown with a title, one "##" heading per entry carrying its
    // date text, and the entry's text. Stored CRLF breaks become LF in the file.
    void logBookExport()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const LogBookFile log(install.file(u"alice"_s, u"logbook.dat"_s));
        QVERIFY(log.append(u"05-06-2024 12:00:00"_s, u"First day.\r\nAll well."_s, fixedKeyEncipher()).ok());
        QVERIFY(log.append(u"05-07-2024 09:15:00"_s, u"Second ✓"_s, fixedKeyEncipher()).ok());
        const QString file = install.path() + u"/log.md"_s;
        QVERIFY(exportLogBook(install.file(u"alice"_s, u"logbook.dat"_s), file).ok());
        // Compared in full, including the blank line after each entry, so any change in layout
        // shows here.
        QCOMPARE(QString::fromUtf8(readFile(file)),
                 u"# Log book\n\n## 05-06-2024 12:00:00\n\nFirst day.\nAll well.\n\n## 05-07-2024 09:15:00\n\nSecond ✓\n\n"_s);
    }

    // ------------------------------------------------------------ conflicts

    void conflictPolicies_data()
    {
        // The policy goes in as an int because the data column stores it as one.
        QTest::addColumn<int>("policy");
        QTest::addColumn<QList<int>>("answers"); // scripted ConflictChoice values under Ask; empty: no callback
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QList<int>>("counts"); // added, asNew, replaced, skipped, unchanged; empty: an error
        // The two contacts every row starts from, in namesOf form. The rows that end in an error
        // expect the book to still hold exactly these.
        const QStringList stored{u"John Smith | Old Street"_s, u"Ann Lee | Same Street"_s};
        // Replace: John Smith differs and is replaced, Ann Lee is identical and counted unchanged,
        // and New Person is added. That gives counts 1, 0, 1, 0, 1.
        QTest::newRow("replace")
            << int(ConflictPolicy::Replace) << QList<int>{}
            << QStringList{u"John Smith | New Street"_s, u"Ann Lee | Same Street"_s, u"New Person | "_s}
            << QList<int>{1, 0, 1, 0, 1};
        // Add as new: John Smith is added beside the old one as "John Smith (2)". It is counted
        // both in added and in asNew, so added is 2 with New Person.
        QTest::newRow("add as new")
            << int(ConflictPolicy::AddAsNew) << QList<int>{}
            << QStringList{u"John Smith | Old Street"_s, u"Ann Lee | Same Street"_s, u"John Smith (2) | New Street"_s,
                           u"New Person | "_s}
            << QList<int>{2, 1, 0, 0, 1};
        // Skip keeps the stored John Smith and still adds New Person.
        QTest::newRow("skip") << int(ConflictPolicy::Skip) << QList<int>{}
                              << (stored + QStringList{u"New Person | "_s}) << QList<int>{1, 0, 0, 1, 1};
        QTest::newRow("ask: replace") << int(ConflictPolicy::Ask) << QList<int>{int(ConflictChoice::Replace)}
                                      << QStringList{u"John Smith | New Street"_s, u"Ann Lee | Same Street"_s, u"New Person | "_s}
                                      << QList<int>{1, 0, 1, 0, 1};
        // Cancel from the callback, and Ask with no callback at all, both end in an error with the
        // book untouched. An empty counts list marks these rows.
        QTest::newRow("ask: cancel") << int(ConflictPolicy::Ask) << QList<int>{int(ConflictChoice::Cancel)} << stored
                                     << QList<int>{};
        QTest::newRow("ask without anyone to ask") << int(ConflictPolicy::Ask) << QList<int>{} << stored << QList<int>{};
    }

    // Two contacts are saved, then a vCard file holds one changed, one identical and one new
    // contact. importContacts runs under each policy. The book's contents, the report's counts,
    // the bin and the questions asked are all checked.
    void conflictPolicies()
    {
        QFETCH(int, policy);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, after);
        QFETCH(QList<int>, counts);
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString path = install.file(u"alice"_s, u"address.dat"_s);
        const AddressBook book(path);
        QVERIFY(book.save(contact(u"John"_s, u"Smith"_s, u"Old Street"_s), SortKey::LastName, fixedKeyEncipher()).status.ok());
        QVERIFY(book.save(contact(u"Ann"_s, u"Lee"_s, u"Same Street"_s), SortKey::LastName, fixedKeyEncipher()).status.ok());
        // Kept so the error rows can show the data file was not written at all.
        const QByteArray before = readFile(path);

        // The file is built in memory and parsed with parseVCards, so the import runs without a
        // file on disk.
        const QByteArray file = formatVCards({contact(u"John"_s, u"Smith"_s, u"New Street"_s),
                                              contact(u"Ann"_s, u"Lee"_s, u"Same Street"_s),
                                              contact(u"New"_s, u"Person"_s)},
                                             VCardVersion::V4);
        ImportOptions options;
        options.policy = ConflictPolicy(policy);
        QList<ImportConflict> asked;
        // The callback is installed only when answers are scripted. The last row leaves
        // options.ask unset to see how Ask behaves with no one to ask.
        if (!answers.isEmpty()) {
            options.ask = [&](const ImportConflict& c) {
                asked.append(c);
                // The answer is looked up by the number of questions so far. Any question beyond
                // the script gets Cancel, since value() falls back to its second argument.
                return ConflictChoice(answers.value(asked.size() - 1, int(ConflictChoice::Cancel)));
            };
        }
        const ImportOutcome outcome = importContacts(path, parseVCards(file), fixedKeyEncipher(), options);
        QStringList got = namesOf(readAllContacts(path).contacts);
        QCOMPARE(got, after);
        // An empty counts list means the import must fail and leave the data file byte-identical,
        // even though it might have added New Person first.
        if (counts.isEmpty()) {
            QVERIFY(!outcome.ok());
            QVERIFY(!outcome.error.isEmpty());
            QCOMPARE(readFile(path), before);
        } else {
            QVERIFY2(outcome.ok(), qPrintable(outcome.error));
            QVERIFY(outcome.error.isEmpty());
            const ImportReport& r = *outcome.report;
            // The extra parentheses keep the braced list's commas from being read as macro
            // argument separators.
            QCOMPARE((QList<int>{r.added, r.addedAsNew, r.replaced, r.skipped, r.unchanged}), counts);
            // A replaced contact is kept in the bin, as a save keeps it.
            const BinListing bin = Bin(install.userFolder(u"alice"_s)).list(BinKind::Contact);
            QCOMPARE(bin.items.size(), r.replaced);
            // binId is set exactly when something was replaced.
            QCOMPARE(r.binId.isEmpty(), r.replaced == 0);
            if (r.replaced > 0) {
                QCOMPARE(bin.items.first().id, r.binId);
                QVERIFY(bin.items.first().replaced);
                // Field index 2 of the binned record deciphers to the street, so the old version,
                // not the incoming one, went to the bin.
                QCOMPARE(decipherText(bin.items.first().fields.at(2).text), u"Old Street"_s);
            }
        }
        if (!answers.isEmpty()) {
            // Asked once, about the one record that differs, before anything
            // was written.
            QCOMPARE(asked.size(), 1);
            QCOMPARE(asked.first().key, u"John Smith"_s);
            QCOMPARE(asked.first().existing, u"John Smith, Old Street"_s);
            QCOMPARE(asked.first().incoming, u"John Smith, New Street"_s);
            QCOMPARE(asked.first().line, 1);
            QVERIFY(!asked.first().inFile);
        }
        // With no callback the error names the file line and the contact.
        if (counts.isEmpty() && answers.isEmpty())
            QVERIFY2(outcome.error.startsWith(u"Line 1: \"John Smith\" is already in the address book"_s), qPrintable(outcome.error));
    }

    void conflictWithinTheFile()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString path = install.file(u"alice"_s, u"todo.dat"_s);
        // Three tasks share the subject "Call": the second differs from the first, and the third
        // repeats the first exactly.
        const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                               "BEGIN:VTODO\r\nUID:1\r\nSUMMARY:Call\r\nDESCRIPTION:first\r\nEND:VTODO\r\n"
                               "BEGIN:VTODO\r\nUID:2\r\nSUMMARY:Call\r\nDESCRIPTION:second\r\nEND:VTODO\r\n"
                               "BEGIN:VTODO\r\nUID:3\r\nSUMMARY:Call\r\nDESCRIPTION:first\r\nEND:VTODO\r\n"
                               "END:VCALENDAR\r\n";
        QList<ImportConflict> asked;
        ImportOptions options;
        // AddAllAsNew answers for this and every later conflict, so the callback must be called
        // only once.
        options.ask = [&](const ImportConflict& c) {
            asked.append(c);
            return ConflictChoice::AddAllAsNew;
        };
        const ImportOutcome outcome = importTasks(path, parseICalTasks(ics), fixedKeyEncipher(), options);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(asked.size(), 1); // "for all" is not asked again
        QVERIFY(asked.first().inFile);
        QCOMPARE(asked.first().line, 8);
        const TodoTasks tasks = ToDoBook(path).read();
        QStringList subjects;
        for (const TodoTask& t : tasks.tasks)
            subjects.append(t.subject + u'=' + t.text);
        // The third equals the first: already there.
        QCOMPARE(subjects, (QStringList{u"Call=first"_s, u"Call (2)=second"_s}));
        QCOMPARE(outcome.report->unchanged, 1);
    }

    // An import keeps each task's due date and done state (a task renamed
    // as new takes them under its new subject); the same file again finds
    // everything already there; a task replaced by one without a due date
    // loses it.
    void importKeepsDueAndDone()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString path = install.file(u"alice"_s, u"todo.dat"_s);
        // The stored "Call" has no due date, so the incoming "Call" with one conflicts with it.
        QVERIFY(ToDoBook(path).save(u"Call"_s, u"old"_s, 1, fixedKeyEncipher()).status.ok());
        const QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                               "BEGIN:VTODO\r\nUID:1\r\nSUMMARY:Call\r\nDUE;VALUE=DATE:20261224\r\nEND:VTODO\r\n"
                               "BEGIN:VTODO\r\nUID:2\r\nSUMMARY:Paid\r\nSTATUS:COMPLETED\r\nEND:VTODO\r\n"
                               "END:VCALENDAR\r\n";
        ImportOptions options;
        options.policy = ConflictPolicy::AddAsNew;
        // Under AddAsNew the incoming "Call" becomes "Call (2)" with due 20261224. The stored
        // "Call" stays without one, and "Paid" is added as done.
        ImportOutcome outcome = importTasks(path, parseICalTasks(ics), fixedKeyEncipher(), options);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.report->added, 2);
        const auto facts = [&] {
            QStringList out;
            for (const TodoTask& t : ToDoBook(path).read().tasks)
                out.append(t.subject + u'=' + t.facts.dueKey() + (t.facts.done ? u"+done"_s : QString()));
            return out;
        };
        QCOMPARE(facts(), (QStringList{u"Call="_s, u"Call (2)=20261224"_s, u"Paid=+done"_s}));

        // The callback answers Cancel, yet the import below succeeds. "Paid" matches the stored
        // task, due date and done state included, so no question is raised.
        options.policy = ConflictPolicy::Ask;
        options.ask = [](const ImportConflict&) { return ConflictChoice::Cancel; };
        const QByteArray again = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                                 "BEGIN:VTODO\r\nUID:2\r\nSUMMARY:Paid\r\nSTATUS:COMPLETED\r\nEND:VTODO\r\n"
                                 "END:VCALENDAR\r\n";
        outcome = importTasks(path, parseICalTasks(again), fixedKeyEncipher(), options);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.report->unchanged, 1);

        // Replacing "Call (2)" with a task that has no DUE line removes the due date rather than
        // keeping the old one.
        options.policy = ConflictPolicy::Replace;
        const QByteArray plain = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
                                 "BEGIN:VTODO\r\nUID:3\r\nSUMMARY:Call (2)\r\nEND:VTODO\r\n"
                                 "END:VCALENDAR\r\n";
        outcome = importTasks(path, parseICalTasks(plain), fixedKeyEncipher(), options);
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.report->replaced, 1);
        QCOMPARE(facts(), (QStringList{u"Call="_s, u"Call (2)="_s, u"Paid=+done"_s}));
    }

    // Ten thousand contacts are imported while the progress callback gives up part-way through
    // writing. The book must keep its bytes and no temporary file may be left behind.
    void cancelledImportWritesNothing()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString path = install.file(u"alice"_s, u"address.dat"_s);
        QVERIFY(AddressBook(path).save(contact(u"Kept"_s, u"Here"_s), SortKey::LastName, fixedKeyEncipher()).status.ok());
        const QByteArray before = readFile(path);
        QList<Contact> many;
        for (int i = 0; i < 10000; ++i)
            many.append(contact(u"First%1"_s.arg(i), u"Last"_s));
        ImportOptions options;
        qint64 calls = 0;
        options.progress = [&](qint64 done, qint64 total) {
            ++calls;
            // Returning false stops the import. For example, a total of 10000 would stop it once
            // done reaches 5100.
            return done < total / 2 + 100; // gives up while the records are being written
        };
        const ImportOutcome outcome = importContacts(path, parseVCards(formatVCards(many, VCardVersion::V4)),
                                                     fixedKeyEncipher(), options);
        QVERIFY(!outcome.ok());
        // More than two calls shows the callback was consulted repeatedly before the cancel, not
        // only at the start.
        QVERIFY(calls > 2);
        QCOMPARE(outcome.error, u"The import was cancelled; nothing was changed."_s);
        QCOMPARE(readFile(path), before);
        // The temporary path where the new book was being written must be gone after the cancel.
        QVERIFY(!QFile::exists(AddressBook(path).tempPath()));
    }

    void damagedFileImportsNothing_data()
    {
        QTest::addColumn<QString>("fixtureName");
        QTest::addColumn<QString>("error");
        // The expected error starts with the fixture's name and the line where reading failed.
        QTest::newRow("vCard") << u"damaged-card-without-end.vcf"_s << u"damaged-card-without-end.vcf: Line 10: "_s;
        QTest::newRow("CSV") << u"damaged-short-row.csv"_s << u"damaged-short-row.csv: Line 3: "_s;
    }

    void damagedFileImportsNothing()
    {
        QFETCH(QString, fixtureName);
        QFETCH(QString, error);
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString path = install.file(u"alice"_s, u"address.dat"_s);
        const QByteArray before = readFile(path);
        // The user's book is new and empty here; the check is that a failed parse writes nothing
        // to it.
        const ImportOutcome outcome = importContactsFile(path, fixture(fixtureName), fixedKeyEncipher(), {});
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.error.startsWith(error), qPrintable(outcome.error));
        QCOMPARE(readFile(path), before);
    }

    // A CSV file whose header names no column Zarn knows imports nothing
    // by itself; with the columns chosen it imports what they say.
    void chosenColumnsImport()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString path = install.file(u"alice"_s, u"address.dat"_s);
        const QString file = install.path() + u"/kontakte.csv"_s;
        // Semicolon-separated, with German headers that match none of the known column names, so
        // the plain import has nothing to map.
        writeFile(file, "Familienname;Rufname;Ort;Bemerkung\r\nBerg;Anna;Ulm;nett\r\nEk;Bo;Lund;\r\n");
        const QByteArray before = readFile(path);
        ImportOutcome outcome = importContactsFile(path, file, fixedKeyEncipher(), {});
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.error.startsWith(u"kontakte.csv: Line 1: the header row names no column Zarn knows"_s),
                 qPrintable(outcome.error));
        QCOMPARE(readFile(path), before);

        // The chosen fields map the file's columns in order: last name, first name, city, and the
        // remark column skipped.
        outcome = importContactsCsvFile(path, file, {CsvField::Last, CsvField::First, CsvField::City, CsvField::Skip},
                                        fixedKeyEncipher(), {});
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        // lines() takes the singular and plural nouns used in the summary sentence.
        QCOMPARE(outcome.report->lines(u"contact"_s, u"contacts"_s),
                 QStringList{u"Added 2 contacts, replaced 0, skipped 0, already there 0."_s});
        const ContactsRead read = readAllContacts(path);
        QStringList cities;
        for (const Contact& c : read.contacts)
            cities.append(c.displayName() + u" in "_s + c.city);
        // Sorted because the book orders contacts by its own sort key, not by file order.
        cities.sort();
        QCOMPARE(cities, (QStringList{u"Anna Berg in Ulm"_s, u"Bo Ek in Lund"_s}));

        // A file that cannot be read as CSV names itself and its line.
        outcome = importContactsCsvFile(path, fixture(u"damaged-short-row.csv"_s), {CsvField::First}, fixedKeyEncipher(), {});
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.error.startsWith(u"damaged-short-row.csv: Line 3: "_s), qPrintable(outcome.error));
    }

    void memoFilesAndLosses()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString a = install.path() + u"/Trip.md"_s;
        const QString b = install.path() + u"/note.txt"_s;
        const QString c = install.path() + u"/quote.txt"_s;
        // The Markdown heading becomes the subject "Lyon". The blank line and the final newline
        // are dropped, leaving the text "- tickets".
        writeFile(a, "# Lyon\n\n- tickets\n");
        // A text file without a heading takes its subject from the file name without its
        // extension.
        writeFile(b, "plain\n");
        // A double quote followed by a comma cannot be stored in a memo. This file is skipped and
        // reported as a loss, not imported with changes.
        writeFile(c, "a \"quote\", then\n");
        const QString path = install.file(u"alice"_s, u"memo.dat"_s);
        const ImportOutcome outcome = importMemoFiles(path, {a, b, c}, fixedKeyEncipher(), {});
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.report->added, 2);
        QCOMPARE(outcome.report->skipped, 1);
        // The report gives the counts line first, then one line per kind of loss.
        QCOMPARE(outcome.report->lines(u"memo"_s, u"memos"_s),
                 (QStringList{u"Added 2 memos, replaced 0, skipped 1, already there 0."_s,
                              u"1 memo held a double quote followed by a comma, which a memo cannot hold; it was not imported"_s}));
        const MemosRead memos = readAllMemos(path);
        QCOMPARE(memos.memos.size(), 2);
        QCOMPARE(memos.memos.at(0).subject, u"Lyon"_s);
        QCOMPARE(memos.memos.at(0).text, u"- tickets"_s);
        QCOMPARE(memos.memos.at(1).subject, u"note"_s);
    }

    // ------------------------------------------------------------ backups

    void backupRestoredIntoFreshInstallation()
    {
        TestInstallation first;
        // The password "secret" is checked against the restored account below.
        QVERIFY(first.addUser(u"alice"_s, u"secret"_s));
        QVERIFY(first.addUser(u"bob"_s, u"b"_s));
        const QString user = first.userFolder(u"alice"_s);
        for (const Contact& c : sampleContacts())
            QVERIFY(AddressBook(user + u"/address.dat"_s).save(c, SortKey::LastName, fixedKeyEncipher()).status.ok());
        QVERIFY(MemoBook(user + u"/memo.dat"_s).save(u"Memo ✓"_s, u"text"_s, fixedKeyEncipher()).status.ok());
        QVERIFY(ToDoBook(user + u"/todo.dat"_s).save(u"Task"_s, u"do it"_s, 1, fixedKeyEncipher()).status.ok());
        QVERIFY(LogBookFile(user + u"/logbook.dat"_s).append(u"05-06-2024 12:00:00"_s, u"entry"_s, fixedKeyEncipher()).ok());
        // The settings file is part of the backup and is compared after the restore.
        QVERIFY(saveSettingsFile(user + u"/config.dat"_s, {true, false, true}).ok());
        const QString archive = first.path() + u"/alice.tar.gz"_s;
        QVERIFY(backupUser(first.path(), u"alice"_s, archive).ok());
        // The archive is expected to be readable and writable by its owner alone.
        QCOMPARE(modeOf(archive), 0600);

        // The archive is a standard one: tar lists it.
        QProcess tar;
        // The system tar must list the archive. The test then looks for the manifest, the account
        // record and a file under USERS/alice/.
        tar.start(u"tar"_s, {u"-tzf"_s, archive});
        QVERIFY(tar.waitForFinished());
        QStringList listed = QString::fromUtf8(tar.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QVERIFY(listed.contains(u"zarn-backup.txt"_s));
        QVERIFY(listed.contains(u"account.dat"_s));
        QVERIFY(listed.contains(u"USERS/alice/address.dat"_s));

        // A fresh installation with no users, so the restore must create the account itself.
        TestInstallation fresh;
        const BackupContents backup = readBackup(archive);
        QVERIFY2(backup.ok(), qPrintable(backup.error));
        QCOMPARE(backup.user, u"alice"_s);
        // With no options there is nothing to confirm, because nothing exists yet to be replaced.
        const RestoreResult restored = restoreBackup(fresh.path(), backup, {});
        QVERIFY2(restored.status.ok(), qPrintable(restored.status.message()));
        QVERIFY(restored.accountMade);

        // Signs in with the password it had, and holds the same records.
        const ReadResult users = fresh.registry().read();
        const qsizetype index = findUser(users.records, u"alice"_s);
        QVERIFY(index >= 0);
        // The restored account must accept the password it had when backed up.
        QVERIFY(checkPassword(decipherText(users.records.at(index).at(UserField::Password).text), u"secret"_s).matches);
        // Each data file of the user's folder must be restored byte for byte.
        for (const char* name : {"address.dat", "memo.dat", "todo.dat", "logbook.dat", "config.dat", "title.dat"}) {
            const QString n = QString::fromLatin1(name);
            QCOMPARE(readFile(fresh.file(u"alice"_s, n)), readFile(first.file(u"alice"_s, n)));
        }
        QCOMPARE(namesOf(readAllContacts(fresh.file(u"alice"_s, u"address.dat"_s)).contacts), namesOf(sampleContacts()));
        QCOMPARE(readAllMemos(fresh.file(u"alice"_s, u"memo.dat"_s)).memos.first().subject, u"Memo ✓"_s);
    }

    void restoreAsksBeforeReplacing()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString memo = install.file(u"alice"_s, u"memo.dat"_s);
        QVERIFY(MemoBook(memo).save(u"Old"_s, u"before the backup"_s, fixedKeyEncipher()).status.ok());
        const QString archive = install.path() + u"/b.tar.gz"_s;
        QVERIFY(backupUser(install.path(), u"alice"_s, archive).ok());
        const QByteArray backedUp = readFile(memo);
        // The memo is changed after the backup, so the restore has something to replace.
        QVERIFY(MemoBook(memo).save(u"New"_s, u"after the backup"_s, fixedKeyEncipher()).status.ok());
        const QByteArray changed = readFile(memo);

        QStringList questions;
        RestoreOptions no;
        // Refusing the one question must make the restore fail without touching the memo.
        no.confirm = [&](const QString& q) {
            questions.append(q);
            return false;
        };
        const BackupContents backup = readBackup(archive);
        QVERIFY(!restoreBackup(install.path(), backup, no).status.ok());
        QCOMPARE(questions.size(), 1);
        QVERIFY(questions.first().contains(u"alice"_s));
        QCOMPARE(readFile(memo), changed);

        RestoreOptions yes;
        yes.confirm = [](const QString&) { return true; };
        // Accepting replaces the changed memo with the backed-up one. No new account is made
        // because alice already exists.
        const RestoreResult restored = restoreBackup(install.path(), backup, yes);
        QVERIFY2(restored.status.ok(), qPrintable(restored.status.message()));
        QVERIFY(!restored.accountMade);
        QCOMPARE(readFile(memo), backedUp);
        // What was replaced was kept first.
        QVERIFY(!restored.safetyBackup.isEmpty());
        // The restore first wrote the folder as it stood to its own archive. That archive must
        // hold the memo as changed after the backup.
        const BackupContents safety = readBackup(restored.safetyBackup);
        QVERIFY(safety.ok());
        bool found = false;
        for (const auto& [name, bytes] : safety.files)
            found = found || (name == u"memo.dat"_s && bytes == changed);
        QVERIFY(found);
    }

    void restoreUnderAnotherName()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        QVERIFY(MemoBook(install.file(u"alice"_s, u"memo.dat"_s)).save(u"Mine"_s, u"x"_s, fixedKeyEncipher()).status.ok());
        const QString archive = install.path() + u"/b.tar.gz"_s;
        QVERIFY(backupUser(install.path(), u"alice"_s, archive).ok());
        RestoreOptions options;
        // The backup of alice is restored as the new user alice2, with a cipher passed along.
        // alice's account and files stay in place.
        options.asUser = u"alice2"_s;
        options.encipher = fixedKeyEncipher();
        const RestoreResult restored = restoreBackup(install.path(), readBackup(archive), options);
        QVERIFY2(restored.status.ok(), qPrintable(restored.status.message()));
        QVERIFY(findUser(install.registry().read().records, u"alice2"_s) >= 0);
        // The memo file keeps its bytes under the new user.
        QCOMPARE(readFile(install.file(u"alice2"_s, u"memo.dat"_s)), readFile(install.file(u"alice"_s, u"memo.dat"_s)));
    }

    void foreignArchivesAreRefused_data()
    {
        QTest::addColumn<QString>("python");
        QTest::addColumn<QString>("error");
        // The Python script builds a gzip tar holding a valid manifest and the account record
        // passed as its second argument. Each row appends one entry that must make the archive
        // refused.
        const QString good = uR"(
import io, sys, tarfile
def add(t, name, data, kind=tarfile.REGTYPE, link=''):
    info = tarfile.TarInfo(name); info.size = len(data); info.type = kind; info.linkname = link
    t.addfile(info, io.BytesIO(data))
acct = open(sys.argv[2], 'rb').read()
with tarfile.open(sys.argv[1], 'w:gz') as t:
    add(t, 'zarn-backup.txt', b'Zarn backup 1\r\nuser: alice\r\nmade: 2024-05-06T12:00:00\r\n')
    add(t, 'account.dat', acct)
)"_s;
        // A path that climbs out of USERS/alice through "..".
        QTest::newRow("a path out of the folder") << good + u"    add(t, 'USERS/alice/../../evil', b'x')\n"_s
                                                  << u"it holds \"USERS/alice/../../evil\", which is no file of the user's folder."_s;
        // A symbolic link under the user's folder is refused as not a plain file.
        QTest::newRow("a link") << good + u"    add(t, 'USERS/alice/memo.dat', b'', tarfile.SYMTYPE, '/etc/passwd')\n"_s
                                << u"\"USERS/alice/memo.dat\" is not a plain file."_s;
        // A file of another user's folder is refused even though the path itself is well formed.
        QTest::newRow("another user's file") << good + u"    add(t, 'USERS/bob/memo.dat', b'x')\n"_s
                                             << u"it holds \"USERS/bob/memo.dat\", which is no file of the user's folder."_s;
        // An archive with no manifest is refused before any of its entries are taken.
        QTest::newRow("no manifest") << uR"(
import io, sys, tarfile
with tarfile.open(sys.argv[1], 'w:gz') as t:
    info = tarfile.TarInfo('memo.dat'); info.size = 1; t.addfile(info, io.BytesIO(b'x'))
)"_s << u"it holds no zarn-backup.txt of this program."_s;
        // A digest line is added to the manifest whose value does not match the archived files.
        QTest::newRow("files changed after the backup")
            << QString(good).replace(u"made: 2024-05-06T12:00:00\\r\\n"_s, u"made: 2024-05-06T12:00:00\\r\\ndigest: 00\\r\\n"_s)
                   + u"    add(t, 'USERS/alice/memo.dat', b'x')\n"_s
            << u"its files are not those it was made with (the digest differs)."_s;
    }

    void foreignArchivesAreRefused()
    {
        QFETCH(QString, python);
        QFETCH(QString, error);
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString account = install.path() + u"/account.dat"_s;
        // The account entry is the installation's first registry record, so only the row's extra
        // entry can be the cause of refusal.
        writeFile(account, formatRecord(install.registry().read().records.first()));
        const QString archive = install.path() + u"/foreign.tar.gz"_s;
        QProcess p;
        // The script runs with -c; the archive and account paths reach it as sys.argv[1] and
        // sys.argv[2].
        p.start(pythonProgram(), {u"-c"_s, python, archive, account});
        QVERIFY(p.waitForFinished());
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const BackupContents backup = readBackup(archive);
        QVERIFY(!backup.ok());
        QVERIFY2(backup.error.endsWith(error), qPrintable(backup.error));
        // A refused archive carries no files, so nothing from it can be written.
        QVERIFY(backup.files.isEmpty());
        // Restoring a refused backup must fail as well.
        const RestoreResult restored = restoreBackup(install.path(), backup, {});
        QVERIFY(!restored.status.ok());
        // Checks the target the ".." entry aimed at was not created.
        QVERIFY(!QFile::exists(install.path() + u"/evil"_s));
    }

    void rotatingBackupsKeepTheLastSeven()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString memo = install.file(u"alice"_s, u"memo.dat"_s);
        // Each of the nine backups is made one minute after the last, from this starting time.
        QDateTime now(QDate(2024, 5, 6), QTime(12, 0, 0));
        QStringList written;
        // The memo changes before every rotation, so each of the nine calls has something new to
        // back up.
        for (int i = 0; i < 9; ++i) {
            QVERIFY(MemoBook(memo).save(u"Memo"_s, u"version %1"_s.arg(i), fixedKeyEncipher()).status.ok());
            const RotationResult r = rotateBackup(install.path(), u"alice"_s, now.addSecs(60 * i));
            QVERIFY2(r.status.ok(), qPrintable(r.status.message()));
            QVERIFY(!r.written.isEmpty());
            written.append(r.written);
        }
        // Nothing changed since the last one: no new backup.
        const RotationResult same = rotateBackup(install.path(), u"alice"_s, now.addSecs(3600));
        QVERIFY(same.status.ok());
        QVERIFY(same.written.isEmpty());

        const QStringList kept = rotatingBackups(install.path(), u"alice"_s);
        // Nine were written and the newest come first. Indices 8 down to 2 remain, which is seven
        // archives, so kept.last() is written.at(2).
        QCOMPARE(kept.size(), kRotatingBackups);
        QCOMPARE(kept.first(), written.last());
        QCOMPARE(kept.last(), written.at(2));
        // The file names start with the user and the date of the stamp passed in.
        QVERIFY(kept.first().startsWith(install.path() + u"/BACKUPS/alice/alice-20240506-"_s));
        // The rotating backup folder is expected to be open to its owner alone.
        QCOMPARE(modeOf(rotatingBackupFolder(install.path(), u"alice"_s)), 0700);
        // Each is restorable: the newest holds the last version.
        const BackupContents newest = readBackup(kept.first());
        QVERIFY2(newest.ok(), qPrintable(newest.error));
        // Only the memo entry is compared; the newest archive must hold the memo as last saved.
        for (const auto& [name, bytes] : newest.files)
            if (name == u"memo.dat"_s)
                QCOMPARE(bytes, readFile(memo));
    }

    // The rotating backup at log-off on a full disk: it fails with the
    // system's reason and leaves neither an empty nor a half file; the
    // backups made before stay as they were.
    void aRotatingBackupOnAFullDiskLeavesNoFile()
    {
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString memo = install.file(u"alice"_s, u"memo.dat"_s);
        // A memo of 4000 noise characters makes the archive larger than the 512-byte limit set
        // below, which is checked right after.
        QVERIFY(MemoBook(memo).save(u"Long"_s, noise(4000), fixedKeyEncipher()).status.ok());
        const QDateTime now(QDate(2024, 5, 6), QTime(12, 0, 0));
        const RotationResult first = rotateBackup(install.path(), u"alice"_s, now);
        QVERIFY2(first.status.ok(), qPrintable(first.status.message()));
        const QByteArray good = readFile(first.written);
        QVERIFY(good.size() > 512);
        // The memo changes, so the next rotation has something new to write.
        QVERIFY(MemoBook(memo).save(u"Later"_s, u"changed"_s, fixedKeyEncipher()).status.ok());
        const QString folder = rotatingBackupFolder(install.path(), u"alice"_s);
        const QStringList before = filesIn(folder);

        RotationResult full;
        {
            const FileSizeLimit disk(512);
            full = rotateBackup(install.path(), u"alice"_s, now.addSecs(60));
        }
        QVERIFY(!full.status.ok());
        // The message ends with the system's reason for the failed write.
        QVERIFY2(full.status.message().endsWith(u" cannot be written: "_s + FileSizeLimit::reason()),
                 qPrintable(full.status.message()));
        QVERIFY(full.written.isEmpty());
        // The folder lists exactly the files it had before: no empty or partial archive is left.
        QCOMPARE(filesIn(folder), before);
        QCOMPARE(readFile(first.written), good);
        // Only the earlier backup is still listed as a rotating backup.
        QCOMPARE(rotatingBackups(install.path(), u"alice"_s), QStringList{first.written});
    }

    // A restore takes no more than a user's folder holds: 64 files and
    // 512 MiB in all, checked as the archive is read, so an archive that
    // expands without end or makes thousands of files stops at once and
    // nothing is written.
    void restoresStopAtWhatAUserFolderHolds_data()
    {
        QTest::addColumn<QString>("entries"); // python: the entries after the manifest and account
        QTest::addColumn<QString>("error");
        const QString tooMany = u"it holds more than 64 files, more than a user's folder holds."_s;
        const QString tooLarge = u"its files come to more than 512 MiB, more than a user's folder holds."_s;
        // One hundred small entries, well over 64, so reading stops once the count passes the
        // limit.
        QTest::newRow("more files than a folder holds")
            << u"for n in range(100): entry('USERS/alice/f%d' % n, b'x')\n"_s << tooMany;
        // Stopped at the entry's header: the bytes it claims are never read.
        QTest::newRow("one file larger than a folder holds")
            << u"out.write(member(header('USERS/alice/memo.dat', (512 << 20) + 1)))\n"_s << tooLarge;
        // 300 MiB of real zeros and then a header claiming 300 MiB more, so the sum of 600 MiB
        // passes 512 only at the second entry.
        QTest::newRow("files that add up to more")
            << u"zeros('USERS/alice/memo.dat', 300)\nout.write(member(header('USERS/alice/todo.dat', 300 << 20)))\n"_s
            << tooLarge;
    }
    // The crafted archive is checked to be small on disk, then read, then restored with consent.
    // The user's folder and memo must stay as they were, and no backup folder may appear.
    void restoresStopAtWhatAUserFolderHolds()
    {
        QFETCH(QString, entries);
        QFETCH(QString, error);
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        const QString account = install.path() + u"/account.dat"_s;
        writeFile(account, formatRecord(install.registry().read().records.first()));
        const QString archive = install.path() + u"/bomb.tar.gz"_s;
        // Written block by block, each block a gzip member of its own (as
        // concatenated gzip files are read): a megabyte of zeros compresses
        // once, and an entry may end after its header.
        const QString python = uR"(
import sys, tarfile, zlib
def member(data):
    c = zlib.compressobj(1, zlib.DEFLATED, 31)
    return c.compress(data) + c.flush()
def header(name, size):
    info = tarfile.TarInfo(name); info.size = size; info.mode = 0o600
    return info.tobuf(tarfile.USTAR_FORMAT)
def entry(name, data):
    out.write(member(header(name, len(data)) + data + bytes(-len(data) % 512)))
def zeros(name, mib):
    out.write(member(header(name, mib << 20)))
    block = member(bytes(1 << 20))
    for _ in range(mib): out.write(block)
out = open(sys.argv[1], 'wb')
entry('zarn-backup.txt', b'Zarn backup 1\r\nuser: alice\r\nmade: 2024-05-06T12:00:00\r\n')
entry('account.dat', open(sys.argv[2], 'rb').read())
)"_s + entries + u"out.write(member(bytes(1024)))\n"_s;
        QProcess p;
        p.start(pythonProgram(), {u"-c"_s, python, archive, account});
        QVERIFY(p.waitForFinished());
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        // 2 << 20 is 2 MiB. The zeros and the empty entries compress to far less, however much the
        // headers claim.
        QVERIFY(QFileInfo(archive).size() < (2 << 20));

        // The folder's listing and the memo are taken before the restore, for comparison after it.
        const QStringList folder = filesIn(install.userFolder(u"alice"_s));
        const QByteArray memo = readFile(install.file(u"alice"_s, u"memo.dat"_s));
        const BackupContents backup = readBackup(archive);
        QVERIFY(!backup.ok());
        // The error names the archive file and then gives the reason.
        QCOMPARE(backup.error, u"\"bomb.tar.gz\" is not a Zarn backup that can be restored: "_s + error);
        QVERIFY(backup.files.isEmpty());
        RestoreOptions yes;
        yes.confirm = [](const QString&) { return true; };
        QVERIFY(!restoreBackup(install.path(), backup, yes).status.ok());
        QCOMPARE(filesIn(install.userFolder(u"alice"_s)), folder);
        QCOMPARE(readFile(install.file(u"alice"_s, u"memo.dat"_s)), memo);
        // No BACKUPS folder was created, so a refused restore never wrote a backup of the folder
        // first.
        QVERIFY(!QFileInfo::exists(install.path() + u"/BACKUPS"_s));
    }

    // What could not be restored is not backed up either; a large file is
    // refused by its size, before it is read.
    void aFolderBeyondWhatARestoreTakesIsNotBackedUp_data()
    {
        QTest::addColumn<int>("extraFiles");
        // The large file is sparse, so the test takes disk space for none of its bytes.
        QTest::addColumn<qint64>("largeFile"); // bytes of a sparse file, 0 for none
        QTest::addColumn<QString>("error");
        // Sixty extra files plus those the new user's folder already holds pass 64.
        QTest::newRow("more than 64 files")
            << 60 << qint64(0) << u"it holds more than 64 files, more than a user's folder holds."_s;
        // The log book is sized at exactly 512 MiB; with the folder's other files the total passes
        // the limit.
        QTest::newRow("more than 512 MiB")
            << 0 << (qint64(512) << 20) << u"its files come to more than 512 MiB, more than a user's folder holds."_s;
    }
    void aFolderBeyondWhatARestoreTakesIsNotBackedUp()
    {
        QFETCH(int, extraFiles);
        QFETCH(qint64, largeFile);
        QFETCH(QString, error);
        TestInstallation install;
        QVERIFY(install.addUser(u"alice"_s, u"a"_s));
        for (int n = 0; n < extraFiles; ++n)
            writeFile(install.file(u"alice"_s, u"extra%1.dat"_s.arg(n)), "x");
        if (largeFile > 0) {
            QFile large(install.file(u"alice"_s, u"logbook.dat"_s));
            // resize() extends the file without writing its bytes, so the size check must come
            // before reading.
            QVERIFY(large.open(QIODevice::ReadWrite) && large.resize(largeFile));
        }
        const QString archive = install.path() + u"/alice.tar.gz"_s;
        const Status s = backupUser(install.path(), u"alice"_s, archive);
        QVERIFY(!s.ok());
        // The backup is refused with the same reason a restore of such a folder would give.
        QVERIFY2(s.message().endsWith(u"cannot be backed up: "_s + error), qPrintable(s.message()));
        // No archive, whole or partial, is left behind.
        QVERIFY(!QFileInfo::exists(archive));
    }
};

// Runs the tests under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestTransfer)
#include "tst_transfer.moc"
