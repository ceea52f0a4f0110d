// Search across the four books: what a query finds, and that results follow
// the files.

#include "address/AddressBook.h"
#include "logbook/LogBookFile.h"
#include "memo/MemoBook.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "search/SearchIndex.h"
#include "store/FieldCipher.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "todo/ToDoBook.h"

#include "../store/ScriptTexts.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

// Always draws 0.3 and ignores reseeding, so together with the fixed clock every field enciphered
// here comes out the same from run to run.
class FixedRandom final : public Random
{
public:
    void reseed(quint32) override {}
    double next() override { return 0.3; }
};

// Always returns the same moment, so nothing the cipher takes from the time changes between runs.
class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0)); }
};

// The cipher passed to every book's save; the statics give every call the same random source and
// clock.
QByteArray stored(const QString& text)
{
    static FixedRandom random;
    static FixedClock clock;
    return encipherText(text, random, clock);
}

// Builds a contact with the seven given fields set and every other field left at its default.
Contact contact(const QString& first, const QString& last, const QString& street, const QString& city,
                const QString& area, const QString& phone, const QString& email)
{
    Contact c;
    c.firstName = first;
    c.lastName = last;
    c.street = street;
    c.city = city;
    c.areaCode = area;
    c.phoneNum = phone;
    c.email = email;
    return c;
}

// "keeper:label" of every hit, in the order found.
QStringList labels(const std::array<SearchResults, kKeeperCount>& results)
{
    // Indexed by the keeper's int value, so this order must match the keeper values; the results
    // array comes in that order too, memos first and the log last.
    static const char* const names[] = {"memo", "contact", "task", "log"};
    QStringList out;
    for (const SearchResults& r : results)
        for (const SearchHit& h : r.hits)
            out.append(QString::fromLatin1(names[int(r.keeper)]) + u':' + h.label);
    return out;
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // The four file paths, set again by init before each test.
    SearchFiles m_files;

    // Writes two memos, three contacts, two tasks and one log entry, whose texts hold accents, a
    // sharp s, a CRLF and several scripts; the find rows search for these.
    void fill()
    {
        const MemoBook memos(m_files.memo);
        QCOMPARE(memos.save(u"Shopping"_s, u"Buy milk and bread\r\nat the Café Müller"_s, stored).outcome,
                 MemoBook::Outcome::Added);
        QCOMPARE(memos.save(u"Trip"_s, u"Flight to Αθήνα on Friday"_s, stored).outcome,
                 MemoBook::Outcome::Added);

        const AddressBook contacts(m_files.address);
        const Contact people[] = {
            contact(u"Jürgen"_s, u"Müller"_s, u"Hauptstraße 5"_s, u"München"_s, u"089"_s, u"123-45 67"_s,
                    u"jm@example.de"_s),
            contact(u"Иван"_s, u"Петров"_s, u"Тверская 1"_s, u"Москва"_s, QString(), QString(), QString()),
            contact(u"Ann"_s, u"Lee"_s, u"1 Main St"_s, u"Springfield"_s, QString(), u"555-1234"_s,
                    u"ann@example.com"_s),
        };
        for (const Contact& c : people)
            QVERIFY(contacts.save(c, SortKey::LastName, stored).status.ok());

        const ToDoBook tasks(m_files.todo);
        // Priority 2 shows in the task's label as "( 2) Call mom".
        QVERIFY(tasks.save(u"Call mom"_s, u"about the 日本 trip"_s, 2, stored).status.ok());
        QVERIFY(tasks.save(u"File taxes"_s, u"before April"_s, 1, stored).status.ok());

        const LogBookFile log(m_files.logbook);
        // A log entry's label is its time text, the first argument here.
        QVERIFY(log.append(u"05-06-2024 12:00:00"_s, u"Met שלום and مرحبا today"_s, stored).ok());
    }

private Q_SLOTS:
    // The temporary folder lasts through all tests, and some tests change or remove its files, so
    // the four files are deleted and written again before each test.
    void init()
    {
        QVERIFY(m_dir.isValid());
        for (const char* name : {"memo.dat", "address.dat", "todo.dat", "logbook.dat"})
            QFile::remove(m_dir.filePath(QString::fromLatin1(name)));
        m_files = {m_dir.filePath(u"memo.dat"_s), m_dir.filePath(u"address.dat"_s), m_dir.filePath(u"todo.dat"_s),
                   m_dir.filePath(u"logbook.dat"_s)};
        fill();
    }

    // Each row gives a query and the "keeper:label" hits it must find, in keeper order and then in
    // file order.
    void finds_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("found");
        const QStringList muller{u"memo:Shopping"_s, u"contact:Jürgen Müller"_s};
        QTest::newRow("accent left out") << u"muller"_s << muller;
        QTest::newRow("capitals and accent") << u"MÜLLER"_s << muller;
        QTest::newRow("accent typed, none stored") << u"café"_s << QStringList{u"memo:Shopping"_s};
        QTest::newRow("cafe finds Café") << u"cafe"_s << QStringList{u"memo:Shopping"_s};
        QTest::newRow("every word, any order") << u"bread milk"_s << QStringList{u"memo:Shopping"_s};
        // "bread" ends the first line and "at" starts the second; the stored CRLF must not stop
        // either word from being found.
        QTest::newRow("a word across the line break") << u"bread at"_s << QStringList{u"memo:Shopping"_s};
        // "milk" is only in Shopping and "friday" only in Trip; no single record holds both words,
        // so nothing is found.
        QTest::newRow("not every word") << u"milk friday"_s << QStringList{};
        QTest::newRow("subject and text") << u"trip friday"_s << QStringList{u"memo:Trip"_s};
        // The ß in Hauptstraße folds to ss, so the typed "ss" matches it.
        QTest::newRow("sharp s as ss") << u"hauptstrasse"_s << QStringList{u"contact:Jürgen Müller"_s};
        QTest::newRow("name and city") << u"jurgen münchen"_s << QStringList{u"contact:Jürgen Müller"_s};
        QTest::newRow("Cyrillic, any case") << u"ПЕТРОВ москва"_s << QStringList{u"contact:Иван Петров"_s};
        QTest::newRow("Greek without its accent") << u"αθηνα"_s << QStringList{u"memo:Trip"_s};
        QTest::newRow("Greek in capitals") << u"ΑΘΗΝΑ"_s << QStringList{u"memo:Trip"_s};
        QTest::newRow("CJK") << u"日本"_s << QStringList{u"task:( 2) Call mom"_s};
        QTest::newRow("Hebrew") << u"שלום"_s << QStringList{u"log:05-06-2024 12:00:00"_s};
        QTest::newRow("Arabic") << u"مرحبا"_s << QStringList{u"log:05-06-2024 12:00:00"_s};
        QTest::newRow("e-mail") << u"ann@example"_s << QStringList{u"contact:Ann Lee"_s};
        QTest::newRow("phone as stored") << u"555-1234"_s << QStringList{u"contact:Ann Lee"_s};
        // Phone numbers match with separators ignored: 5551234 finds 555-1234, and 123.4567 finds
        // 123-45 67.
        QTest::newRow("phone without separators") << u"5551234"_s << QStringList{u"contact:Ann Lee"_s};
        QTest::newRow("phone with other separators") << u"123.4567"_s << QStringList{u"contact:Jürgen Müller"_s};
        // Both words must match: "(089)" finds the area code 089 and 1234567 the number 123-45 67.
        QTest::newRow("area code and number") << u"(089) 1234567"_s << QStringList{u"contact:Jürgen Müller"_s};
        // The 1 matches File taxes through its priority, which shows in its label; Call mom has
        // priority 2.
        QTest::newRow("task priority") << u"taxes 1"_s << QStringList{u"task:( 1) File taxes"_s};
        QTest::newRow("no match") << u"zebra"_s << QStringList{};
        // Blank input, or a lone combining accent, must find nothing at all.
        QTest::newRow("blank query") << u"   "_s << QStringList{};
        QTest::newRow("lone accent") << u"\u0301"_s << QStringList{};
    }

    void finds()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, found);
        // A new index for each row, so no earlier query in the same index can narrow this one.
        SearchIndex index(m_files);
        QCOMPARE(labels(index.find(query)), found);
    }

    void foldedTextsGiveBackTheirOriginals_data()
    {
        QTest::addColumn<QString>("text");
        addScriptRows();
        QTest::newRow("7-bit") << u"Hello World, 42!"_s;
        QTest::newRow("empty") << QString();
        QTest::newRow("capitals of other scripts") << u"ÉCOLE ΑΘΉΝΑ Ёлка"_s;
        QTest::newRow("combining accents") << u"e\u0301te\u0301 \u0301"_s;
        QTest::newRow("ligatures and title case") << u"ﬁne ǅ İstanbul Æsir"_s;
        QTest::newRow("lone surrogates") << (u"a"_s + QChar(0xD800) + u"b"_s + QChar(0xDC00));
        QTest::newRow("line breaks and tabs") << u"one\r\ntwo\tthree\u007f"_s;
        QTest::newRow("shift-out typed") << (u"x"_s + QChar(0x0E) + u"41"_s + QChar(0x0F));
    }

    // FoldedTexts keeps the folded bytes of several fields and maps a span of them back to the
    // original text. After "before" and endField, the span that starts at from must be exactly
    // folded(text) and must give text back. The span that ends at from - 1 must give back
    // "before".
    void foldedTextsGiveBackTheirOriginals()
    {
        QFETCH(QString, text);
        FoldedTexts fromText;
        fromText.append(u"before"_s);
        fromText.endField();
        const qsizetype from = fromText.size();
        fromText.append(text);
        QCOMPARE(fromText.bytes().sliced(from), folded(text));
        QCOMPARE(fromText.original(from, fromText.size()), text);
        QCOMPARE(fromText.original(0, from - 1), u"before"_s);

        // The same read straight from the stored field.
        FoldedTexts fromField;
        // appendStoredField starts from the enciphered field and must end with the same bytes and
        // the same original text as folding the plain text.
        fromField.appendStoredField(stored(text));
        QCOMPARE(fromField.bytes(), folded(text));
        QCOMPARE(fromField.original(0, fromField.size()), text);
    }

    // For Shopping the CRLF shows as a space in the excerpt. A match in a contact's name has an
    // empty excerpt, while a match in another field shows that field's label and value.
    void excerptShowsTheOriginalTextAroundTheMatch()
    {
        SearchIndex index(m_files);
        const auto results = index.find(u"muller"_s);
        QCOMPARE(results[0].hits.size(), 1);
        QCOMPARE(results[0].hits[0].excerpt, u"Buy milk and bread at the Café Müller"_s);
        QCOMPARE(results[1].hits[0].excerpt, QString()); // the name holds it
        QCOMPARE(index.find(u"münchen"_s)[1].hits[0].excerpt, u"City: München"_s);
        QCOMPARE(index.find(u"5551234"_s)[1].hits[0].excerpt, u"Phone: 555-1234"_s);
        // A match in the subject shows the beginning of the text.
        QCOMPARE(index.find(u"taxes"_s)[2].hits[0].excerpt, u"before April"_s);

        // 100 x's, the word, then 100 y's. With a width of 10 the excerpt keeps ten characters on
        // each side, the space included, and marks each cut end with an ellipsis. The query is
        // upper case, but the match is found regardless of case.
        const QString longText = QString(100, u'x') + u" needle "_s + QString(100, u'y');
        const QString piece = excerptAround(longText, SearchQuery::parse(u"NEEDLE"_s), 10);
        QCOMPARE(piece, u"…xxxxxxxxx needle yyyyyyyyy…"_s);
    }

    // One index is used throughout: every find must see the saves, removes and appends made to the
    // files since the last find, and a file that has been removed.
    void resultsFollowSavesDeletesAndOtherWriters()
    {
        SearchIndex index(m_files);
        QCOMPARE(index.find(u"milk"_s)[0].total, 1);
        const MemoBook memos(m_files.memo);
        QVERIFY(memos.save(u"Dairy"_s, u"milk, cheese"_s, stored).status.ok());
        // Dairy comes after Shopping because hits follow the order of the records in the file.
        QCOMPARE(labels(index.find(u"milk"_s)), (QStringList{u"memo:Shopping"_s, u"memo:Dairy"_s}));
        QVERIFY(memos.remove(u"Shopping"_s).status.ok());
        QCOMPARE(labels(index.find(u"milk"_s)), QStringList{u"memo:Dairy"_s});

        const ToDoBook tasks(m_files.todo);
        // Saving under the subject Call mom again gives a single hit, so the existing task was
        // replaced, not duplicated.
        QVERIFY(tasks.save(u"Call mom"_s, u"about the cheese"_s, 2, stored).status.ok());
        QCOMPARE(labels(index.find(u"cheese"_s)), (QStringList{u"memo:Dairy"_s, u"task:( 2) Call mom"_s}));

        // A log entry appended (the file grows in place).
        QVERIFY(LogBookFile(m_files.logbook).append(u"05-06-2024 13:00:00"_s, u"cheese again"_s, stored).ok());
        // Index 3 holds the log results; the new entry is counted while "cheese" is only in the
        // appended text.
        QCOMPARE(index.find(u"cheese"_s)[3].total, 1);

        // A file taken away: nothing found in it any more.
        QVERIFY(QFile::remove(m_files.memo));
        QCOMPARE(index.find(u"cheese"_s)[0].total, 0);
    }

    void typingOnNarrowsCorrectly()
    {
        // Each keystroke may look only at what the last one found; a query
        // that is no narrowing of the last must look at everything again.
        SearchIndex index(m_files);
        // The expected memo and contact count after each keystroke. "mil" does not extend "mul",
        // and the second "m" is wider than "mil", so both must search everything again. "-" after
        // "5551" finds both phone numbers, 555-1234 and 123-45 67.
        const struct { const char16_t* typed; int memos; int contacts; } steps[] = {
            {u"m", 1, 2}, {u"mu", 1, 1}, {u"mul", 1, 1}, {u"mil", 1, 0}, {u"m", 1, 2},
            {u"555", 0, 1}, {u"555-", 0, 1}, {u"555-1", 0, 1}, {u"5551", 0, 1}, {u"-", 0, 2},
        };
        for (const auto& step : steps) {
            const auto results = index.find(QStringView(step.typed));
            // A new index does a full search, and the reused index must give the same count.
            QCOMPARE(SearchIndex(m_files).find(QStringView(step.typed))[0].total, results[0].total);
            QVERIFY2(results[0].total == step.memos, qPrintable(QString::fromUtf16(step.typed)));
            QVERIFY2(results[1].total == step.contacts, qPrintable(QString::fromUtf16(step.typed)));
        }
    }

    void hitsCarryTheirRecordAmongDuplicates()
    {
        // Two memos of one subject (written by an older program): each hit
        // names its own record.
        const QString subject = u"Twice"_s;
        // Both records are written straight to the file with appendRecords, without going through
        // MemoBook's save, so they share a subject.
        QVERIFY(appendRecords(m_files.memo, {{Field::quotedText(stored(subject)), Field::quotedText(stored(u"first copy"_s))},
                                             {Field::quotedText(stored(subject)), Field::quotedText(stored(u"second copy"_s))}})
                    .ok());
        SearchIndex index(m_files);
        const auto results = index.find(u"twice copy"_s);
        QCOMPARE(results[0].hits.size(), 2);
        const MemoBook memos(m_files.memo);
        // Looking each hit up by its record and the subject must give a memo whose text is in that
        // hit's excerpt.
        for (const SearchHit& hit : results[0].hits) {
            const Found<MemoEntry> memo = memos.memo(hit.record, subject);
            QVERIFY(memo.value);
            QVERIFY(hit.excerpt.contains(memo.value->text));
        }
        QVERIFY(results[0].hits[0].record != results[0].hits[1].record);
    }

    // After protectFolder the memo file starts with a zero byte instead of records, yet the index
    // still finds through it. Once locked, the memo results carry an error and no hits. Unlocking
    // and unprotecting afterwards leave the folder plain for the tests after this one.
    void aProtectedFolderIsSearchedThroughItsSeal()
    {
        setHashStrength(HashStrength::Minimum);
        QVERIFY(protectFolder(m_dir.path(), u"pw"_s).ok());
        QFile memo(m_files.memo);
        QVERIFY(memo.open(QIODevice::ReadOnly));
        QVERIFY(memo.peek(1) == QByteArray(1, '\0')); // sealed, not plain records
        memo.close();
        SearchIndex index(m_files);
        QCOMPARE(labels(index.find(u"muller"_s)), (QStringList{u"memo:Shopping"_s, u"contact:Jürgen Müller"_s}));
        lockFolder(m_dir.path());
        // Locked, the files cannot be read: said so, and nothing shown.
        const auto locked = SearchIndex(m_files).find(u"muller"_s);
        QVERIFY(!locked[0].error.isEmpty());
        QCOMPARE(locked[0].total, 0);
        QVERIFY(unlockFolder(m_dir.path(), u"pw"_s).ok());
        QVERIFY(unprotectFolder(m_dir.path(), u"pw"_s).ok());
    }

    // A folder at the address file's path makes that file unreadable: its results carry an error
    // while the memo search still finds its hit. The folder is then removed with
    // removeRecursively, because init's QFile::remove does not delete folders.
    void anUnreadableFileIsReportedAndTheOthersStillSearched()
    {
        QVERIFY(QFile::remove(m_files.address));
        QVERIFY(QDir().mkpath(m_files.address)); // a folder where the file should be
        SearchIndex index(m_files);
        const auto results = index.find(u"muller"_s);
        QVERIFY(!results[1].error.isEmpty());
        QCOMPARE(results[0].total, 1);
        QVERIFY(QDir(m_files.address).removeRecursively());
    }
};

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
