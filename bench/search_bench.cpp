// Search at 100,000 records in each of the four record keepers: the first
// search after sign-in (every file read and folded), each keystroke of
// typed queries, and the index's memory beside the size of the files.
// The floor is one pass of comparing the folded query against the folded
// texts already in memory.

#include "BenchUtil.h"

#include "platform/Clock.h"
#include "platform/Random.h"
#include "search/SearchIndex.h"
#include "store/FieldCipher.h"
#include "store/RecordFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstring>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using namespace zarn::bench;

namespace {

// Each file also gets a leading dummy record, so 100,001 records are written per file.
constexpr int kRecords = 100'000;

// A 32-bit linear congruential generator whose arithmetic wraps modulo 2^32. next() keeps the top
// 24 bits and divides by 2^24, giving [0, 1). From the start state 1, the state becomes
// 1015568748; shifted right by 8 that is 3967065, and 3967065 / 16777216 ≈ 0.2365.
class SeededRandom final : public Random
{
public:
    void reseed(quint32 seed) override { m_state = seed; }
    double next() override
    {
        m_state = m_state * 1664525u + 1013904223u;
        return double(m_state >> 8) / double(1u << 24);
    }

private:
    quint32 m_state = 1;
};

// Every call returns the same moment, so encipherText is handed the same time on each run.
class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0)); }
};

SeededRandom g_random;
FixedClock g_clock;

// Shares g_random with every other call, so the order of calls decides each enciphered field, and
// a fresh process writes the same files.
QByteArray stored(const QString& text)
{
    return encipherText(text, g_random, g_clock);
}

// Made-up words of two to four syllables; a few thousand of them, so a
// word typed whole is found in some hundreds of records.
class Words
{
public:
    QString next()
    {
        static const char16_t* const syllables[] = {u"ka", u"lo", u"mi", u"ter", u"sa", u"vu", u"ne", u"dor",
                                                    u"pi", u"ra", u"gel", u"fo", u"ü", u"wen", u"bi", u"tas"};
        QString w;
        // next() is below 1, so count is 2 to 4 syllables and the index below is 0 to 15, within
        // the 16-entry table.
        const int count = 2 + int(m_random.next() * 3);
        for (int i = 0; i < count; ++i)
            w += QString::fromUtf16(syllables[int(m_random.next() * 16)]);
        return w;
    }
    QString sentence(int words)
    {
        QString s;
        for (int i = 0; i < words; ++i) {
            // Words after the first are joined by a space, except at indexes 9, 18, … where "\r\n"
            // starts a new line.
            if (i)
                s += i % 9 == 0 ? u"\r\n"_s : u" "_s;
            s += next();
        }
        return s;
    }

private:
    SeededRandom m_random;
};

// Ignores rewriteRecords' status; the size is read back from whatever is on disk.
qint64 write(const QString& path, const QList<Record>& records)
{
    (void)rewriteRecords(path, path + u".tmp"_s, records);
    return QFileInfo(path).size();
}

qint64 makeFiles(const SearchFiles& files)
{
    Words words;
    qint64 bytes = 0;
    QList<Record> records;
    records.append({Field::quotedText("dummy"), Field::quotedText("dummy")});
    for (int i = 0; i < kRecords; ++i)
        records.append({Field::quotedText(stored(words.sentence(3) + u' ' + QString::number(i))),
                        Field::quotedText(stored(words.sentence(22)))});
    bytes += write(files.memo, records);

    records.clear();
    Record dummy;
    for (int f = 0; f < 10; ++f)
        dummy.append(Field::quotedText("dummy"));
    records.append(dummy);
    for (int i = 0; i < kRecords; ++i) {
        Record r;
        // The first six fields are enciphered; area code and phone stay plain; e-mail and web
        // address follow enciphered, giving 10 fields to match the dummy.
        for (const QString& v : {words.next(), words.next() + QString::number(i), QString::number(i % 300) + u' ' + words.next() + u" Street"_s,
                                 words.next(), u"IL"_s, QString::number(60000 + i % 9999)})
            r.append(Field::quotedText(stored(v)));
        r.append(Field::quotedText("217"));
        // 1000 + i % 9000 runs from 1000 to 9999, always four digits.
        r.append(Field::quotedText("555-" + QByteArray::number(1000 + i % 9000)));
        r.append(Field::quotedText(stored(u"p"_s + QString::number(i) + u"@example.org"_s)));
        r.append(Field::quotedText(stored(u"www.example.org/~"_s + QString::number(i))));
        records.append(r);
    }
    bytes += write(files.address, records);

    records.clear();
    records.append({Field::quotedText("dummy"), Field::quotedText("dummy"), Field::bare("0")});
    for (int i = 0; i < kRecords; ++i)
        records.append({Field::quotedText(stored(words.sentence(4) + u' ' + QString::number(i))),
                        Field::quotedText(stored(words.sentence(12))), Field::bare(QByteArray::number(i % 5))});
    bytes += write(files.todo, records);

    records.clear();
    records.append({Field::quotedText("01-01-2024 00:00:00"), Field::quotedText("dummy")});
    for (int i = 0; i < kRecords; ++i) {
        // One entry an hour from 2020-01-01. The log-book date field stays plain text.
        const QDateTime at = QDateTime(QDate(2020, 1, 1), QTime(0, 0)).addSecs(qint64(i) * 3600);
        records.append({Field::quotedText(at.toString(u"MM-dd-yyyy hh:mm:ss"_s).toLatin1()),
                        Field::quotedText(stored(words.sentence(25)))});
    }
    bytes += write(files.logbook, records);
    return bytes;
}

// The floor: the query's folded form looked for once in every record's
// folded text, all of them already in memory.
double floorMs(const QList<QByteArray>& foldedTexts, const QByteArray& needle)
{
    // The volatile store keeps the compiler from dropping the loop whose count is never used. The
    // time is the best of 5 passes over every folded text.
    return bestMs(5, [&] {
        volatile qsizetype found = 0;
        qsizetype n = 0;
        for (const QByteArray& t : foldedTexts)
            n += ::memmem(t.constData(), size_t(t.size()), needle.constData(), size_t(needle.size())) != nullptr;
        found = n;
        (void)found;
    });
}

// "ok" when ms is at or below goalMs, "MISSED" otherwise.
void line(const QString& what, double ms, double floor, double goalMs)
{
    QTextStream out(stdout);
    out << qSetFieldWidth(58) << Qt::left << what << qSetFieldWidth(0)
        << QString::asprintf("%10.3f ms   floor %10.3f ms   goal <= %.0f ms  %s\n", ms, floor, goalMs,
                             ms <= goalMs ? "ok" : "MISSED");
    out.flush();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The files are made in a fresh folder, or kept in the folder given
    // (made there when missing), so a profiler can look at the searches alone.
    QTemporaryDir temporary;
    // With a folder argument the temporary folder is still made but left unused.
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path());
    const SearchFiles files{dir.filePath(u"memo.dat"_s), dir.filePath(u"address.dat"_s), dir.filePath(u"todo.dat"_s),
                            dir.filePath(u"logbook.dat"_s)};
    // The log book's presence is taken to mean all four files exist, which are then measured
    // instead of rewritten.
    const qint64 fileBytes = QFileInfo::exists(files.logbook)
                                 ? QFileInfo(files.memo).size() + QFileInfo(files.address).size()
                                       + QFileInfo(files.todo).size() + QFileInfo(files.logbook).size()
                                 : makeFiles(files);

    // The folded texts of the floor, one per record.
    QList<QByteArray> foldedTexts;
    {
        // The field counts here must match those makeFiles writes. Each record's fields are folded
        // into one buffer, so a match may span the end of one field and the start of the next.
        for (const auto& [path, count] : {std::pair{files.memo, 2}, std::pair{files.todo, 3}, std::pair{files.logbook, 2}})
            (void)scanRecords(path, count, [&](qsizetype, const FieldView* f) {
                QByteArray t;
                for (int k = 0; k < count; ++k)
                    appendFolded(decipherText(f[k].text), t);
                foldedTexts.append(t);
            });
        (void)scanRecords(files.address, 10, [&](qsizetype, const FieldView* f) {
            QByteArray t;
            for (int k = 0; k < 10; ++k)
                appendFolded(decipherText(f[k].text), t);
            foldedTexts.append(t);
        });
    }

    QTextStream(stdout) << "Search, 100,000 records in each of the four record keepers ("
                        << fileBytes / (1024 * 1024) << " MiB of files):\n";
    const QString word = u"kaloter"_s;
    double first = 1e9;
    // The index is built inside the timed lambda, so the figure includes reading and folding every
    // file; the best of three single runs is kept.
    for (int run = 0; run < 3; ++run) {
        first = std::min(first, bestMs(1, [&] {
            SearchIndex index(files);
            (void)index.find(word.left(1));
        }));
    }
    line(u"first search after sign-in (reads and folds every file)"_s, first, floorMs(foldedTexts, "k"), 300);
    // ZARN_BENCH_ONLY=first ends the run after the first-search figure.
    if (qEnvironmentVariable("ZARN_BENCH_ONLY") == u"first"_s)
        return 0;

    // The index is built and searched once before timing, so no keystroke pays for the first read.
    SearchIndex index(files);
    (void)index.find(u"x"_s);
    // Each query typed a key at a time, starting from an empty box.
    const QString typed[] = {word, word + u" sa"_s, u"müller"_s, u"555-12"_s, u"p4711@"_s, u"vutas 12"_s};
    double worst = 0;
    QString worstAt;
    double worstFloor = 0;
    // Each query starts from find(QString()), then times every prefix from one character to the
    // whole query once.
    for (const QString& query : typed) {
        (void)index.find(QString());
        for (int k = 1; k <= query.size(); ++k) {
            const QString prefix = query.left(k);
            const double ms = bestMs(1, [&] { (void)index.find(prefix, 100); });
            if (ms > worst) {
                worst = ms;
                worstAt = prefix;
                // The floor uses only the last space-separated word of the trimmed prefix:
                // "kaloter sa" is compared as "sa".
                worstFloor = floorMs(foldedTexts, folded(prefix.trimmed().section(u' ', -1)));
            }
        }
    }
    line(u"slowest keystroke (\"%1\")"_s.arg(worstAt), worst, worstFloor, 30);
    // A keystroke that cannot build on the last one: a new first letter.
    double fresh = 0;
    // The search for "zz" before each letter means the letter never follows a prefix of itself.
    for (const QString& letter : {u"a"_s, u"e"_s, u"t"_s, u"5"_s}) {
        (void)index.find(u"zz"_s);
        fresh = std::max(fresh, bestMs(1, [&] { (void)index.find(letter, 100); }));
    }
    line(u"slowest first letter over everything"_s, fresh, floorMs(foldedTexts, "a"), 30);

    // Index memory over the bytes on disk; the goal is at most twice the file size.
    const double ratio = double(index.memoryBytes()) / double(fileBytes);
    QTextStream(stdout) << QString::asprintf("%-58s%10.1f MiB   files %7.1f MiB   %5.2fx   goal <= 2.0x  %s\n",
                                             "search index memory", index.memoryBytes() / 1048576.0,
                                             fileBytes / 1048576.0, ratio, ratio <= 2.0 ? "ok" : "MISSED");
    return 0;
}
