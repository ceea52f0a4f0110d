// Two programs on one data folder at once, each saving as fast as it can:
// every save that one of them reported as done must be in the files
// afterwards, byte for byte, and no line may be damaged.

#include "DriverKit.h"
#include "store/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace zarn;
using namespace zarn::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// Gives back each non-empty piece between '\n' bytes with its '\n' put back, so a whole line built
// by line() can be looked up in the set. A '\r' stays at the end of its piece. Repeated lines fold
// into one entry, so the set shows whether a line is there, not how often.
QSet<QByteArray> linesOf(const QByteArray& bytes)
{
    QSet<QByteArray> lines;
    for (const QByteArray& l : bytes.split('\n'))
        if (!l.isEmpty())
            lines.insert(l + '\n');
    return lines;
}

// What one driver reported: in order, each key with its text.
struct Reports
{
    // Keys in the order the driver printed them. A key saved twice appears twice, and its later
    // entry holds the text that must end up in the file.
    QList<std::pair<QString, QString>> saved;
    // Whole "failed ..." lines, kept as printed so they can be shown in the failure message.
    QStringList failed;
};

// Walks the output line by line and keeps only "saved " and "failed " lines. The driver's "ready"
// line and anything else is dropped.
Reports parseReports(const QByteArray& output)
{
    Reports r;
    for (const QByteArray& raw : output.split('\n')) {
        const QString l = QString::fromUtf8(raw);
        if (l.startsWith(u"saved "_s)) {
            // mid(6) skips "saved ", and the key and text are split at the tab. value() yields an
            // empty string for a missing part, so a line with no tab gets an empty text.
            const QStringList parts = l.mid(6).split(u'\t');
            r.saved.append({parts.value(0), parts.value(1)});
        } else if (l.startsWith(u"failed "_s)) {
            r.failed.append(l);
        }
    }
    return r;
}

// Runs two drivers together; both start when both are up.
std::pair<Reports, Reports> runBoth(const QStringList& first, const QStringList& second)
{
    QProcess a;
    QProcess b;
    a.start(QStringLiteral(ZARN_DRIVER), first);
    b.start(QStringLiteral(ZARN_DRIVER), second);
    // If either driver fails to start, two empty Reports come back, and the size checks below then
    // fail.
    if (!a.waitForStarted() || !b.waitForStarted())
        return {};
    // Written at once, not when the first program is waited for.
    a.write("go\n");
    b.write("go\n");
    a.waitForBytesWritten();
    b.waitForBytesWritten();
    // Closing the write channel after the flushed "go" gives each driver end of input right after
    // its only line.
    a.closeWriteChannel();
    b.closeWriteChannel();
    // Each driver gets up to 240000 ms. Output is read only after both waits.
    a.waitForFinished(240000);
    b.waitForFinished(240000);
    return {parseReports(a.readAllStandardOutput()), parseReports(b.readAllStandardOutput())};
}

// Memos written before the drivers start, "Memo 0" to "Memo 1999". kSaves is the number of saves
// each driver makes.
constexpr int kSeeded = 2000;
constexpr int kSaves = 150;

} // namespace

class TestTwoPrograms final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // memoSaves inserts the memo path at index 1, so each list becomes the driver's arguments. In
    // the first row, A rewrites memos 0 to 999 and B rewrites 1000 to 1999. Appenders use the tags
    // A and B, so the two drivers never share a subject.
    void memoSaves_data()
    {
        QTest::addColumn<QStringList>("first");  // after the memo file's path
        QTest::addColumn<QStringList>("second");
        const QString saves = QString::number(kSaves);
        const QString half = QString::number(kSeeded / 2);
        QTest::newRow("replace against replace")
            << QStringList{u"memo-replace"_s, u"A"_s, u"0"_s, half, saves}
            << QStringList{u"memo-replace"_s, u"B"_s, half, half, saves};
        QTest::newRow("append against append") << QStringList{u"memo-append"_s, u"A"_s, saves}
                                               << QStringList{u"memo-append"_s, u"B"_s, saves};
        QTest::newRow("replace against append")
            << QStringList{u"memo-replace"_s, u"A"_s, u"0"_s, QString::number(kSeeded), saves}
            << QStringList{u"memo-append"_s, u"B"_s, saves};
    }
    void memoSaves()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QTemporaryDir dir;
        const QString memo = dir.filePath(u"memo.dat"_s);
        // The placeholder line goes first, as in a template; isPlaceholder drops it when counting.
        QByteArray seed = formatRecord({Field::quotedText("dummy"), Field::quotedText("dummy")});
        for (int i = 0; i < kSeeded; ++i)
            seed += line({u"Memo %1"_s.arg(i), u"seed %1"_s.arg(i)});
        writeFile(memo, seed);

        first.insert(1, memo);
        second.insert(1, memo);
        const auto [a, b] = runBoth(first, second);
        QVERIFY2(a.failed.isEmpty() && b.failed.isEmpty(), qPrintable((a.failed + b.failed).join(u'\n')));
        QCOMPARE(a.saved.size(), kSaves);
        QCOMPARE(b.saved.size(), kSaves);

        // Each subject belongs to one program: its last confirmed text wins.
        QHash<QString, QString> expected;
        // Seeds first, then every reported save in order, so the last save of a subject sets its
        // text. Because the drivers never share a subject, it does not matter which driver is
        // walked first.
        for (int i = 0; i < kSeeded; ++i)
            expected.insert(u"Memo %1"_s.arg(i), u"seed %1"_s.arg(i));
        for (const Reports* r : {&a, &b})
            for (const auto& [subject, text] : r->saved)
                expected.insert(subject, text);

        // The drivers have ended, so the raw bytes and the parsed records come from the same file
        // state.
        const QByteArray bytes = readFile(memo);
        const ReadResult read = readRecords(memo, 2);
        QVERIFY(read.ok());
        QCOMPARE(read.damagedLines, 0);
        // Counts every deciphered subject. A subject whose line was duplicated by the two writers
        // would count 2.
        QHash<QString, int> seen;
        for (const Record& r : read.records)
            if (!isPlaceholder(r))
                ++seen[decipherText(r.at(0).text)];
        // An equal count, together with a count of 1 per expected key, means no subject was lost
        // or added.
        QCOMPARE(seen.size(), expected.size());
        const QSet<QByteArray> lines = linesOf(bytes);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QVERIFY2(seen.value(it.key()) == 1, qPrintable(u"%1 is there %2 times"_s.arg(it.key()).arg(seen.value(it.key()))));
            // The expected line must appear byte for byte. This catches both a wrong text and a
            // damaged line.
            QVERIFY2(lines.contains(line({it.key(), it.value()})),
                     qPrintable(u"%1 does not read \"%2\""_s.arg(it.key(), it.value())));
        }
    }

    // One driver records 150 sign-ins for alice while the other adds accounts u0 to u39 to the
    // same user.dat.
    void signInAgainstAccountCreation()
    {
        QTemporaryDir dir;
        // Six one-line templates in USERS. The check below expects each new account's folder to
        // hold exactly as many files.
        QVERIFY(QDir(dir.path()).mkdir(u"USERS"_s));
        const QStringList templates{u"title.def"_s, u"memo.def"_s, u"address.def"_s,
                                    u"todo.def"_s,  u"logbook.def"_s, u"conf.def"_s};
        for (const QString& t : templates)
            writeFile(dir.filePath(u"USERS/"_s + t), "\"dummy\"\r\n"_ba);
        const QString registry = dir.filePath(u"user.dat"_s);
        writeFile(registry, line({u"alice"_s, u"hash"_s, u"Alice"_s, u"date"_s, u"time"_s}));

        constexpr int kAccounts = 40;
        const auto [signIns, creations] =
            runBoth({u"signin"_s, dir.path(), u"alice"_s, QString::number(kSaves)},
                    {u"create"_s, dir.path(), u"u"_s, QString::number(kAccounts)});
        QVERIFY2(signIns.failed.isEmpty() && creations.failed.isEmpty(),
                 qPrintable((signIns.failed + creations.failed).join(u'\n')));
        QCOMPARE(signIns.saved.size(), kSaves);
        QCOMPARE(creations.saved.size(), kAccounts);

        // alice must stay first, followed by u0 to u39 in creation order. Any sign-in rewrite that
        // lost or reordered an account fails this.
        const ReadResult read = readRecords(registry, 5);
        QVERIFY(read.ok());
        QCOMPARE(read.damagedLines, 0);
        QStringList names;
        for (const Record& r : read.records)
            names.append(decipherText(r.at(0).text));
        QStringList expectedNames{u"alice"_s};
        for (int k = 0; k < kAccounts; ++k)
            expectedNames.append(u"u%1"_s.arg(k));
        QCOMPARE(names, expectedNames);
        // The last sign-in stamp stands, and every account is whole.
        QCOMPARE(read.records.first().at(3).text, enciphered(signIns.saved.last().second));
        const QSet<QByteArray> lines = linesOf(readFile(registry));
        for (int k = 0; k < kAccounts; ++k) {
            const QString name = u"u%1"_s.arg(k);
            QVERIFY(lines.contains(line({name, u"hash"_s, u"Real "_s + name, u"date"_s, u"time"_s})));
            QCOMPARE(QDir(dir.filePath(u"USERS/"_s + name)).entryList(QDir::Files).size(), templates.size());
        }
    }
};

// Runs without a GUI, since the drivers and file checks need no widgets.
QTEST_GUILESS_MAIN(TestTwoPrograms)
#include "tst_twoprograms.moc"
