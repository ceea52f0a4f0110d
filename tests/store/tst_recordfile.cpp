/*
 * Tests the record-file layer and the settings file built on it with Qt Test. Each case writes
 * bytes into a temporary folder, calls the store functions and compares the exact bytes or records
 * that result. Reads and writes are checked against each other: scanRecords against readRecords,
 * and editRecords against rewriteRecords of the same records, so one path serves as the reference
 * for the other. Write failures are forced through a lowered file-size limit, a file standing
 * where a folder should be, or a rename across file systems, and each must leave the data file's
 * bytes as they were.
 */
#include "store/RecordFile.h"
#include "store/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <array>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare equal; tests that must tell them apart check existence separately.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate means each call leaves exactly these bytes. A failing QVERIFY here returns only from
// this helper: the test is marked failed but its body keeps running.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Builds a record in which every field is quoted text, e.g. rec({"a", "b"}) gives two quoted
// fields; a bare field has to be made with Field::bare directly.
Record rec(std::initializer_list<const char*> quoted)
{
    Record r;
    for (const char* t : quoted)
        r.append(Field::quotedText(t));
    return r;
}

} // namespace

class TestRecordFile final : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // All slots share one temporary folder, so a test that reuses a file name first overwrites or
    // removes that file.
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Quoted fields are wrapped in double quotes, a bare field is written as is, fields are joined
    // by commas, and every record ends with CR LF.
    void writesExactBytes_data()
    {
        QTest::addColumn<Record>("record");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("three text fields") << rec({"a", "b", "c"}) << "\"a\",\"b\",\"c\"\r\n"_ba;
        QTest::newRow("bare number last") << Record{Field::quotedText("x"), Field::quotedText("y"), Field::bare("2")}
                                          << "\"x\",\"y\",2\r\n"_ba;
        QTest::newRow("empty text") << rec({""}) << "\"\"\r\n"_ba;
    }
    void writesExactBytes()
    {
        QFETCH(Record, record);
        QFETCH(QByteArray, bytes);
        // The comparison is byte for byte, including the CR LF terminator.
        QCOMPARE(formatRecord(record), bytes);
    }

    // Each row gives a line without its line end, the field count the parser must find, whether
    // parsing succeeds and, on success, the field texts in order.
    void readsByTheReadingRules_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("quoted comma") << "\"a,b\",\"c\""_ba << 2 << true << QStringList{u"a,b"_s, u"c"_s};
        QTest::newRow("leading blanks") << "  \"a\",   \"b\""_ba << 2 << true << QStringList{u"a"_s, u"b"_s};
        QTest::newRow("bare number, blanks trimmed") << "\"x\",\"y\", 2.5 "_ba << 3 << true
                                                     << QStringList{u"x"_s, u"y"_s, u"2.5"_s};
        // The bytes between a closing quote and the next comma are dropped rather than failing the
        // line.
        QTest::newRow("text after closing quote skipped") << "\"a\"junk,\"b\""_ba << 2 << true
                                                          << QStringList{u"a"_s, u"b"_s};
        // Two commas in a row give an empty bare field, so the count still reaches 3.
        QTest::newRow("empty bare field") << "\"a\",,\"c\""_ba << 3 << true << QStringList{u"a"_s, u""_s, u"c"_s};
        // A count that misses in either direction fails the whole line, as the next row shows for
        // too many fields.
        QTest::newRow("too few fields") << "\"a\""_ba << 2 << false << QStringList{};
        QTest::newRow("too many fields") << "\"a\",\"b\",\"c\""_ba << 2 << false << QStringList{};
        QTest::newRow("missing closing quote") << "\"a\",\"b"_ba << 2 << false << QStringList{};
    }
    void readsByTheReadingRules()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, count);
        QFETCH(bool, ok);
        QFETCH(QStringList, fields);
        Record r;
        // On failure the record is not inspected, so whatever parseRecord left in it does not
        // matter to the test.
        QCOMPARE(parseRecord(line, count, r), ok);
        if (!ok)
            return;
        QStringList got;
        for (const Field& f : r)
            got.append(QString::fromLatin1(f.text));
        QCOMPARE(got, fields);
    }

    // Every row holds the same three records and differs only in its line ends. The last row adds
    // a fourth line with no closing quote and no end; it counts as one damaged line while the
    // three before it still read.
    void everyLineEndEndsALine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("damaged");
        QTest::newRow("CR LF") << "\"a\",\"1\"\r\n\"b\",\"2\"\r\n\"c\",\"3\"\r\n"_ba << 0;
        QTest::newRow("lone LF") << "\"a\",\"1\"\n\"b\",\"2\"\n\"c\",\"3\"\n"_ba << 0;
        QTest::newRow("lone CR") << "\"a\",\"1\"\r\"b\",\"2\"\r\"c\",\"3\"\r"_ba << 0;
        // The blank lines made by CR CR LF and by LF LF give no record and are not counted as
        // damaged.
        QTest::newRow("mixed, blank lines between") << "\"a\",\"1\"\r\r\n\"b\",\"2\"\n\n\"c\",\"3\"\r"_ba << 0;
        QTest::newRow("lone CR, last line cut short") << "\"a\",\"1\"\r\"b\",\"2\"\r\"c\",\"3\"\r\"d\",\"4"_ba << 1;
    }
    void everyLineEndEndsALine()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, damaged);
        const QString p = path(u"lineends.dat"_s);
        writeBytes(p, bytes);
        const ReadResult read = readRecords(p, 2);
        QCOMPARE(read.damagedLines, damaged);
        QCOMPARE(read.records, (QList<Record>{rec({"a", "1"}), rec({"b", "2"}), rec({"c", "3"})}));

        // A rewrite keeps every record and writes CR LF; an append goes on a
        // line of its own.
        QByteArray kept;
        // editRecords takes bytes that were read beforehand instead of reading the file itself, so
        // readFileBytes fetches them first.
        QVERIFY(readFileBytes(p, kept).ok());
        // A callback that keeps every record must reproduce the records with CR LF ends, whatever
        // ends the input used, and the damaged fragment of the last row is dropped.
        QVERIFY(editRecords(p, path(u"lineends.tmp"_s), kept, 2, [](qsizetype, const FieldView*) {
                    return RecordEdit::keep();
                }).status.ok());
        QCOMPARE(readBytes(p), "\"a\",\"1\"\r\n\"b\",\"2\"\r\n\"c\",\"3\"\r\n"_ba);
        // The original bytes are restored so the append meets the file's original ending, which
        // may be a lone CR or the cut last line.
        writeBytes(p, bytes);
        QVERIFY(appendRecord(p, rec({"e", "5"})).ok());
        QCOMPARE(readRecords(p, 2).records.last(), rec({"e", "5"}));
        // Four records: the three originals plus the appended one. In the cut row the fragment
        // must stay separate, because an append glued onto it would lose the new record.
        QCOMPARE(readRecords(p, 2).records.size(), 4);
    }

    void scanReadsALargeFileInPieces()
    {
        // A file of several of the reader's 1 MiB pieces: a CR LF split by
        // a piece's end, a line longer than a piece, every kind of line end,
        // and a last line cut short. The scan must see what a whole read sees.
        constexpr qsizetype kPiece = qsizetype(1) << 20;
        QByteArray bytes;
        // Appends one record whose first field is its own byte offset and whose second is a run of
        // one letter picked from that offset, so neighbouring lines differ.
        const auto line = [&](qsizetype length, const char* end) {
            bytes += "\"" + QByteArray::number(bytes.size()) + "\",\"" + QByteArray(length, 'a' + bytes.size() % 26)
                     + "\"" + end;
        };
        // Fills with lines of 150-byte text until the file is within 200 bytes of the first
        // piece's end, leaving room for the aligning line.
        while (bytes.size() < kPiece - 200)
            line(150, "\r\n");
        // The next CR falls on the piece's last byte, its LF on the next piece.
        const QByteArray head = "\"" + QByteArray::number(bytes.size()) + "\",\"";
        // The text length is picked so that the CR lands on byte kPiece - 1. A line starting at
        // offset s puts its CR at s + head.size() + length + 1, which with this length equals
        // kPiece - 1. head is built from the same offset that line() prints, so the sizes match.
        line(kPiece - 1 - bytes.size() - head.size() - 1, "\r\n");
        QCOMPARE(bytes.at(kPiece - 1), '\r');
        // At 1.5 pieces this line spans at least one whole piece boundary, and it ends in a lone
        // LF.
        line(kPiece + kPiece / 2, "\n"); // longer than a piece
        // 20000 lines with text lengths 0 to 299, cycling through CR LF, LF and a lone CR.
        for (int i = 0; i < 20000; ++i)
            line(i % 300, i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
        // No closing quote and no line end: this is the one damaged line both reads must report.
        bytes += "\"cut\",\"short";
        const QString p = path(u"pieces.dat"_s);
        writeBytes(p, bytes);

        const ReadResult whole = readRecords(p, 2);
        QList<Record> scanned;
        // The views are copied into owned Fields, so the comparison does not depend on how long
        // the views stay valid.
        const ReadResult scan = scanRecords(p, 2, [&](qsizetype index, const FieldView* f) {
            // Indexes must arrive in sequence from zero; the damaged line takes no index.
            QCOMPARE(index, scanned.size());
            scanned.append({Field{f[0].text.toByteArray(), f[0].quoted}, Field{f[1].text.toByteArray(), f[1].quoted}});
        });
        QCOMPARE(whole.damagedLines, 1);
        QCOMPARE(scan.damagedLines, whole.damagedLines);
        QCOMPARE(scanned.size(), whole.records.size());
        QVERIFY(scanned == whole.records);
        // Removes the multi-megabyte file so later tests do not carry it in the shared folder.
        QFile::remove(p);
    }

    void fullDiskPartwayThroughAWrite_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("append") << u"append"_s;
        QTest::newRow("append to a new file") << u"append new"_s;
        QTest::newRow("rewrite") << u"rewrite"_s;
        QTest::newRow("one-line file") << u"one-line"_s;
    }
    // RLIMIT_FSIZE is lowered so that any write more than 100 bytes past the original size fails
    // with EFBIG. SIGXFSZ is ignored because its default action would end the test process instead
    // of letting the write return an error.
    void fullDiskPartwayThroughAWrite()
    {
        QFETCH(QString, write);
        const QString p = path(u"full.dat"_s);
        QFile::remove(p);
        QByteArray before;
        for (int i = 0; i < 20; ++i)
            before += "\"Arecord\",\"Atext\"\r\n";
        // The "append new" row starts with no file, so its expected end state is no file at all.
        if (write != u"append new"_s)
            writeBytes(p, before);
        else
            before.clear();
        // 4000 bytes is far beyond the 100-byte headroom, so every write mode hits the limit
        // partway through.
        const QByteArray longText(4000, 'x');
        const Record longRecord{Field::quotedText(longText), Field::quotedText("B")};

        // Files may grow only a little past what they hold: the disk fills
        // in the middle of the write.
        rlimit old{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Worked numbers: each line above is 19 bytes, so 20 lines make 380 bytes and the limit is
        // 480; for "append new" it is 100.
        small.rlim_cur = rlim_t(before.size() + 100);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        Status s = Status::success();
        if (write.startsWith(u"append"_s))
            s = appendRecord(p, longRecord);
        else if (write == u"rewrite"_s)
            s = rewriteRecords(p, path(u"full.tmp"_s), {longRecord, longRecord});
        else
            s = overwriteFile(p, longText);
        // The limit and the handler are restored before any check, because a failing check returns
        // at once and would otherwise leave them lowered for later tests.
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, oldHandler);

        QVERIFY(!s.ok());
        // The real reason, not "Unknown error".
        QVERIFY2(s.message().contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(s.message()));
        // The write must roll back fully: the file exists only if it did before, with the same
        // bytes, and neither the named temporary file nor a ".tmp" sibling is left behind.
        QCOMPARE(QFile::exists(p), !before.isEmpty());
        QCOMPARE(readBytes(p), before);
        QVERIFY(!QFile::exists(path(u"full.tmp"_s)));
        QVERIFY(!QFile::exists(p + u".tmp"_s));
    }

    // Fixtures come from the ZARN_FIXTURES folder given at compile time. The missing-file row
    // names a file that is not there, and that read still succeeds with nothing in it.
    void damagedFilesReadWithoutCrash_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("damaged");
        QTest::newRow("cut last line") << u"cut-last-line.dat"_s << 2 << 1;
        QTest::newRow("missing quote") << u"missing-quote.dat"_s << 2 << 1;
        QTest::newRow("short record") << u"short-record.dat"_s << 2 << 1;
        QTest::newRow("empty") << u"empty.dat"_s << 0 << 0;
        QTest::newRow("missing file") << u"no-such-file.dat"_s << 0 << 0;
    }
    void damagedFilesReadWithoutCrash()
    {
        QFETCH(QString, file);
        QFETCH(int, records);
        QFETCH(int, damaged);
        const ReadResult r = readRecords(QStringLiteral(ZARN_FIXTURES "/damaged/") + file, 2);
        // Damage shows in damagedLines, not in ok(), even for a missing file.
        QVERIFY(r.ok());
        QCOMPARE(r.records.size(), records);
        QCOMPARE(r.damagedLines, damaged);
    }

    // The field views of a scan are the records of a read, index by index,
    // and stay valid after the scan while the kept bytes live.
    void scanAgreesWithRead_data() { damagedFilesReadWithoutCrash_data(); }
    void scanAgreesWithRead()
    {
        QFETCH(QString, file);
        const QString path = QStringLiteral(ZARN_FIXTURES "/damaged/") + file;
        const ReadResult read = readRecords(path, 2);
        QList<Record> copied;
        // Keeps the raw view pairs after the scan so they can be turned into records once it has
        // returned.
        QList<std::array<FieldView, 2>> views;
        QByteArray bytes;
        const ReadResult scan = scanRecords(path, 2, [&](qsizetype index, const FieldView* fields) {
            QCOMPARE(index, copied.size());
            copied.append(Record{Field{fields[0].text.toByteArray(), fields[0].quoted},
                                 Field{fields[1].text.toByteArray(), fields[1].quoted}});
            views.append({fields[0], fields[1]});
        }, &bytes);
        QCOMPARE(copied, read.records);
        QList<Record> shared;
        for (const auto& v : views)
            shared.append(sharedRecord(v.data(), 2));
        QCOMPARE(shared, read.records);
        QCOMPARE(scan.damagedLines, read.damagedLines);
        QCOMPARE(scan.missing, read.missing);
        // A scan hands records only to the callback, so its own records list stays empty.
        QVERIFY(scan.records.isEmpty());

        // A scan that stops after the first record sees that one alone.
        QList<qsizetype> seen;
        (void)scanRecordsUntil(path, 2, [&](qsizetype index, const FieldView*) {
            seen.append(index);
            return false;
        });
        // The empty and missing fixtures give no callback at all.
        QCOMPARE(seen, read.records.isEmpty() ? QList<qsizetype>{} : QList<qsizetype>{0});
        // Stopped early, it still hands the whole file over when asked to.
        QByteArray kept = "stale"_ba;
        (void)scanRecordsUntil(path, 2, [](qsizetype, const FieldView*) { return false; }, &kept);
        QCOMPARE(kept, read.missing ? QByteArray() : readBytes(path));
        QByteArray whole;
        // readFileBytes must agree with readRecords on whether the file is missing, and must
        // return the file's exact bytes.
        const ReadResult plain = readFileBytes(path, whole);
        QCOMPARE(plain.missing, read.missing);
        QCOMPARE(whole, plain.missing ? QByteArray() : readBytes(path));
    }

    // The fixture ends in an unfinished line. The append must start a new line so that the cut
    // fragment and the new record stay apart.
    void appendAfterCutLineKeepsEveryReadableRecord()
    {
        const QString p = path(u"cut.dat"_s);
        QFile::remove(p);
        QVERIFY(QFile::copy(QStringLiteral(ZARN_FIXTURES "/damaged/cut-last-line.dat"), p));
        // QFile::copy keeps the source's permissions, which may be read-only in the fixtures
        // folder, so owner write is granted before appending.
        QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(appendRecord(p, rec({"Bnew", "Bone"})).ok());
        const ReadResult r = readRecords(p, 2);
        // Three: the fixture's two readable records plus the new one.
        QCOMPARE(r.records.size(), 3);
        QCOMPARE(r.records.last(), rec({"Bnew", "Bone"}));
        QCOMPARE(r.damagedLines, 1); // the cut fragment stays a line of its own
    }

    // On a missing file, the optional placeholder record passed third is written before the
    // appended record.
    void appendToMissingFileWritesPlaceholderFirst()
    {
        const QString p = path(u"new.dat"_s);
        const Record dummy = rec({"dummy", "dummy"});
        QVERIFY(appendRecord(p, rec({"Aa", "Ab"}), &dummy).ok());
        QCOMPARE(readBytes(p), "\"dummy\",\"dummy\"\r\n\"Aa\",\"Ab\"\r\n"_ba);
    }

    // Record 2 is replaced in memory and the list is written back through a named temporary file.
    // The other lines come back byte for byte, and the temporary file is gone afterwards.
    void rewriteKeepsOrderAndBytes()
    {
        const QString p = path(u"memo.dat"_s);
        const QByteArray before = "\"dummy\",\"dummy\"\r\n\"Aone\",\"A1\"\r\n\"Btwo\",\"B2\"\r\n\"Cthree\",\"C3\"\r\n"_ba;
        writeBytes(p, before);
        ReadResult r = readRecords(p, 2);
        QCOMPARE(r.records.size(), 4);
        r.records[2] = rec({"Dtwo", "Dchanged"});
        QVERIFY(rewriteRecords(p, path(u"memo.tmp"_s), r.records).ok());
        QCOMPARE(readBytes(p), "\"dummy\",\"dummy\"\r\n\"Aone\",\"A1\"\r\n\"Dtwo\",\"Dchanged\"\r\n\"Cthree\",\"C3\"\r\n"_ba);
        QVERIFY(!QFile::exists(path(u"memo.tmp"_s)));
    }

    // An edit writes what a rewrite of the read records writes: kept lines
    // copied, odd lines in the usual form, damaged lines left out. Every old
    // record's new index is reported.
    void editWritesWhatARewriteWrites_data()
    {
        // Rows cover blanks and junk around fields, placeholders in mid-file, LF-only ends,
        // damaged lines and an empty file.
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("plain") << "\"dummy\",\"dummy\",0\r\n\"Aone\",\"A1\",1\r\n\"Btwo\",\"B2\",2\r\n"_ba;
        QTest::newRow("blanks and junk around fields")
            << "\"Aone\" ,  \"A1\",  1  \r\n\"Btwo\"x,\"B2\",2\r\n\"Cthree\",\"C3\",3\r\n"_ba;
        QTest::newRow("placeholders between records")
            << "\"Aone\",\"A1\",1\r\n\"dummy\",\"dummy\",0\r\n\"Btwo\",\"B2\",2\r\n\"Cthree\",\"C3\",3\r\n\r\n\"dummy\",\"dummy\",0\r\n\"Dfour\",\"D4\",4\r\n"_ba;
        QTest::newRow("line feeds only") << "\"Aone\",\"A1\",1\n\"dummy\",\"dummy\",0\n"_ba;
        // The second line's quotes do not pair up into three clean fields and the last line is cut
        // short; whatever readRecords leaves out, the edit must leave out as well.
        QTest::newRow("damaged lines") << "\"Aone\",\"A1\",1\r\n\"Bbroken,\"B2\",2\r\n\"Cthree\",\"C3\",3\r\n\"Dcut\",\"D"_ba;
        QTest::newRow("empty") << QByteArray();
    }
    void editWritesWhatARewriteWrites()
    {
        QFETCH(QByteArray, before);
        const QString p = path(u"edit.dat"_s);
        const QString expectedPath = path(u"expected.dat"_s);
        writeBytes(p, before);
        // Placeholders go, the second record is replaced, one record comes
        // first and one last.
        const Record head = {Field::quotedText("Hhead"), Field::quotedText("H"), Field::bare("9")};
        const Record tail = {Field::quotedText("Ttail"), Field::quotedText("T"), Field::bare("8")};
        const Record replacement = {Field::quotedText("Rnew"), Field::quotedText("R"), Field::bare("7")};
        // The expected file is built from the read records: head first, each placeholder skipped
        // with -1 as its new index, record 1 replaced, and tail last.
        const ReadResult read = readRecords(p, 3);
        QList<Record> expected{head};
        QList<qsizetype> expectedIndex;
        // Worked example for "plain": the records are dummy, Aone and Btwo. dummy gets -1, Aone is
        // replaced and goes to index 1 (head takes index 0), Btwo goes to 2, so newIndex is {-1,
        // 1, 2}. Both i and the callback's index count placeholders.
        for (qsizetype i = 0; i < read.records.size(); ++i) {
            if (isPlaceholder(read.records.at(i))) {
                expectedIndex.append(-1);
                continue;
            }
            expectedIndex.append(expected.size());
            expected.append(i == 1 ? replacement : read.records.at(i));
        }
        expected.append(tail);
        // The reference file is written with rewriteRecords, so the test claims only that
        // editRecords matches it byte for byte.
        QVERIFY(rewriteRecords(expectedPath, path(u"expected.tmp"_s), expected).ok());

        QByteArray bytes;
        (void)scanRecords(p, 3, [](qsizetype, const FieldView*) {}, &bytes);
        const EditResult edit = editRecords(p, path(u"edit.tmp"_s), bytes, 3,
                                            [&](qsizetype index, const FieldView* fields) {
                                                // The test expects a first field equal to kDummy to
                                                // select the same records that isPlaceholder selects
                                                // on the read side.
                                                if (fields[0].text == QByteArrayView(kDummy))
                                                    return RecordEdit::drop();
                                                return index == 1 ? RecordEdit::replace(replacement)
                                                                  : RecordEdit::keep();
                                            },
                                            {head}, {tail});
        QVERIFY(edit.status.ok());
        QCOMPARE(readBytes(p), readBytes(expectedPath));
        QCOMPARE(edit.newIndex, expectedIndex);
        QVERIFY(!QFile::exists(path(u"edit.tmp"_s)));
    }

    // The temporary path lies under an ordinary file, so it cannot be created. The data file keeps
    // its bytes and no index mapping is returned.
    void failedEditLeavesDataFile()
    {
        const QString p = path(u"keep-edit.dat"_s);
        const QByteArray before = "\"dummy\",\"dummy\"\r\n\"Aone\",\"A1\"\r\n"_ba;
        writeBytes(p, before);
        writeBytes(path(u"blocker"_s), "x");
        const EditResult edit = editRecords(p, path(u"blocker/memo.tmp"_s), before, 2,
                                            [](qsizetype, const FieldView*) { return RecordEdit::drop(); });
        QVERIFY(!edit.status.ok());
        QVERIFY(!edit.status.message().isEmpty());
        QVERIFY(edit.newIndex.isEmpty());
        QCOMPARE(readBytes(p), before);
    }

    void failedRewriteLeavesDataFile_data()
    {
        QTest::addColumn<QString>("tempName");
        // The temporary file cannot be created: its folder is a file.
        QTest::newRow("temp under a file") << u"blocker/memo.tmp"_s;
        // The temporary file is written but cannot be renamed over the data
        // file (another file system): the interruption between writing and
        // replacing.
        QTest::newRow("rename fails") << u"/dev/shm/zarn-rename-test.tmp"_s;
    }
    void failedRewriteLeavesDataFile()
    {
        QFETCH(QString, tempName);
        const QString p = path(u"keep.dat"_s);
        const QByteArray before = "\"dummy\",\"dummy\"\r\n\"Aone\",\"A1\"\r\n"_ba;
        writeBytes(p, before);
        writeBytes(path(u"blocker"_s), "x");
        // Relative names are placed in the test folder; the absolute /dev/shm name is used as
        // given.
        const QString temp = tempName.startsWith(u'/') ? tempName : path(tempName);
        if (tempName.startsWith(u"/dev/shm"_s) && !QDir(u"/dev/shm"_s).exists())
            QSKIP("no second file system here");
        const Status s = rewriteRecords(p, temp, {rec({"Bnew", "Bnew"})});
        // Where the rename succeeds, this row cannot show a failure, so it is skipped rather than
        // failed.
        if (s.ok() && tempName.startsWith(u"/dev/shm"_s))
            QSKIP("/dev/shm is on the same file system here");
        QVERIFY(!s.ok());
        QVERIFY(!s.message().isEmpty());
        QCOMPARE(readBytes(p), before);
        // After a failed rewrite the temporary file must not remain at its name.
        QVERIFY(!QFile::exists(temp));
    }

    void whateverStandsAtTheTempNameIsReplaced_data()
    {
        // What a crashed program or a neighbour left at the temporary file's
        // name: the rewrite never writes through it and never waits on it.
        QTest::addColumn<QString>("leftover");
        QTest::newRow("a half-written file") << u"file"_s;
        QTest::newRow("a link to a file elsewhere") << u"link"_s;
        QTest::newRow("a link to nowhere") << u"dangling"_s;
        QTest::newRow("a FIFO") << u"fifo"_s;
    }
    // Each leftover must be replaced, never opened. The data file ends up as a regular file rather
    // than a link, with no group or other permission bits; the link's target keeps its bytes, and
    // a dangling link's target is never created.
    void whateverStandsAtTheTempNameIsReplaced()
    {
        QFETCH(QString, leftover);
        const QString data = path(u"planted.dat"_s);
        const QString temp = path(u"planted.tmp"_s);
        const QString outside = path(u"elsewhere.txt"_s);
        writeBytes(data, "\"dummy\",\"dummy\"\r\n"_ba);
        writeBytes(outside, "not Zarn's"_ba);
        if (leftover == u"file"_s)
            writeBytes(temp, "\"half"_ba);
        else if (leftover == u"link"_s)
            QVERIFY(QFile::link(outside, temp));
        else if (leftover == u"dangling"_s)
            QVERIFY(QFile::link(path(u"nowhere.txt"_s), temp));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(temp).constData(), 0600), 0);

        QVERIFY(rewriteRecords(data, temp, {rec({"Anew", "Anew"})}).ok());
        QCOMPARE(readBytes(data), "\"Anew\",\"Anew\"\r\n"_ba);
        const QFileInfo written(data);
        QVERIFY(written.isFile() && !written.isSymLink());
        // The group and other read and write bits, masked out of the permissions, must all be
        // clear.
        QCOMPARE(written.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
        QVERIFY(!QFileInfo::exists(temp) && !QFileInfo(temp).isSymLink());
        QCOMPARE(readBytes(outside), "not Zarn's"_ba);
        QVERIFY(!QFileInfo::exists(path(u"nowhere.txt"_s)));
        QFile::remove(outside);
    }

    // A folder at the temporary name is not replaced the way the other leftovers are, so the
    // rewrite fails, and its message names the temporary file by its file name.
    void aFolderAtTheTempNameFailsTheRewrite()
    {
        const QString data = path(u"planted.dat"_s);
        const QByteArray before = "\"dummy\",\"dummy\"\r\n"_ba;
        writeBytes(data, before);
        QVERIFY(QDir(m_dir.path()).mkdir(u"planted.tmp"_s));
        const Status s = rewriteRecords(data, path(u"planted.tmp"_s), {rec({"Anew", "Anew"})});
        QVERIFY(!s.ok());
        QVERIFY2(s.message().startsWith(u"Cannot create planted.tmp: "_s), qPrintable(s.message()));
        QCOMPARE(readBytes(data), before);
        // Removes the folder so later tests can use the name planted.tmp.
        QVERIFY(QDir(m_dir.path()).rmdir(u"planted.tmp"_s));
    }

    void failedAppendReportsAndChangesNothing()
    {
        // The data file's folder is a file: nothing can be created.
        writeBytes(path(u"notafolder"_s), "x");
        // Creating the file fails because its folder is a file; the blocking file keeps its single
        // byte.
        const Status s = appendRecord(path(u"notafolder/memo.dat"_s), rec({"a", "b"}));
        QVERIFY(!s.ok());
        QCOMPARE(readBytes(path(u"notafolder"_s)), "x"_ba);
    }

    // field is the flags line. after gives animation, sound and delConf as digits, starting from
    // {animationBefore, true, false}. In the rows, a 2 leaves animation as it was, while the x and
    // the positions a short field lacks both come out as 0.
    void settingsDigitRules_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<bool>("animationBefore");
        QTest::addColumn<QString>("after"); // animation, sound, delconf as digits
        QTest::newRow("111") << "111"_ba << false << u"111"_s;
        QTest::newRow("010") << "010"_ba << true << u"010"_s;
        QTest::newRow("short field") << "1"_ba << false << u"100"_s;
        QTest::newRow("2x1 keeps animation on") << "2x1"_ba << true << u"101"_s;
        QTest::newRow("2x1 keeps animation off") << "2x1"_ba << false << u"001"_s;
    }
    void settingsDigitRules()
    {
        QFETCH(QByteArray, field);
        QFETCH(bool, animationBefore);
        QFETCH(QString, after);
        SettingsFlags flags{animationBefore, true, false};
        applySettingsField(field, flags);
        // settingsText writes the flags back as three digits, which makes the result comparable as
        // text.
        QCOMPARE(QString::fromLatin1(settingsText(flags)), after);
    }

    // Saving writes the three flag digits as one bare line ending in CR LF; the empty template
    // path is not needed because the file exists.
    void settingsFileIsOneBareLine()
    {
        const QString p = path(u"config.dat"_s);
        QVERIFY(saveSettingsFile(p, {false, true, false}).ok());
        QCOMPARE(readBytes(p), "010\r\n"_ba);
        SettingsFlags flags;
        QVERIFY(readSettingsFile(p, QString(), flags));
        QVERIFY(!flags.animation && flags.sound && !flags.delConf);
    }

    // Choices kept below the flags line (a CSV file's columns) stay when
    // the flags are saved, as at every log-off.
    void savingTheFlagsKeepsTheChoicesBelow()
    {
        const QString p = path(u"config.dat"_s);
        const QByteArray choice = "\"csv-columns\",\"ab12\",\"0=first,3=skip\"\r\n";
        // The first line carries an extra ",15" field. Saving replaces the whole first line, so
        // idleMinutes then reads as 0 while the choice line below survives byte for byte.
        writeBytes(p, "101,15\r\n" + choice);
        QVERIFY(saveSettingsFile(p, {false, true, false}).ok());
        QCOMPARE(readBytes(p), "010\r\n"_ba + choice);
        SettingsFlags flags;
        QVERIFY(readSettingsFile(p, QString(), flags));
        QVERIFY(!flags.animation && flags.sound && !flags.delConf);
        QCOMPARE(flags.idleMinutes, 0);
    }

    void keptChoices()
    {
        const QString p = path(u"kept/config.dat"_s);
        QVERIFY(QDir().mkpath(path(u"kept"_s)));
        // The template conf.def supplies the flags line when the config file does not yet exist.
        writeBytes(path(u"conf.def"_s), "111\r\n");
        const QString fallback = path(u"conf.def"_s);
        // A missing file begins with the template's flags.
        QVERIFY(saveKeptChoice(p, fallback, {"csv-columns", "k1", "0=first"}).ok());
        QCOMPARE(readBytes(p), "111\r\n\"csv-columns\",\"k1\",\"0=first\"\r\n"_ba);
        QVERIFY(saveKeptChoice(p, fallback, {"csv-columns", "k2", "1=last"}).ok());
        QCOMPARE(readKeptChoice(p, "csv-columns", "k1").value(), "0=first"_ba);
        QCOMPARE(readKeptChoice(p, "csv-columns", "k2").value(), "1=last"_ba);
        QVERIFY(!readKeptChoice(p, "csv-columns", "k3"));
        QVERIFY(!readKeptChoice(p, "other", "k1"));
        // The same key again replaces it and comes first; the flags line
        // stays as it was.
        writeBytes(p, "010,30\r\n" + readBytes(p).mid(5));
        QVERIFY(saveKeptChoice(p, fallback, {"csv-columns", "k1", "0=last"}).ok());
        QCOMPARE(readBytes(p),
                 "010,30\r\n\"csv-columns\",\"k1\",\"0=last\"\r\n\"csv-columns\",\"k2\",\"1=last\"\r\n"_ba);
        // An empty value forgets.
        QVERIFY(saveKeptChoice(p, fallback, {"csv-columns", "k1", ""}).ok());
        QCOMPARE(readBytes(p), "010,30\r\n\"csv-columns\",\"k2\",\"1=last\"\r\n"_ba);
        // A damaged line below the flags is left out, not taken for a choice.
        writeBytes(p, readBytes(p) + "\"csv-columns\",\"cut\r\n");
        // keptChoicesOf parses the bytes directly, skipping the flags line and the cut line.
        QCOMPARE(keptChoicesOf(readBytes(p)), (QList<KeptChoice>{{"csv-columns", "k2", "1=last"}}));
        // The oldest go beyond the most kept.
        for (int i = 0; i < kMaxKeptChoices + 3; ++i)
            QVERIFY(saveKeptChoice(p, fallback, {"csv-columns", "n" + QByteArray::number(i), "0=first"}).ok());
        const QList<KeptChoice> kept = keptChoicesOf(readBytes(p));
        QCOMPARE(kept.size(), kMaxKeptChoices);
        QCOMPARE(kept.first().key, "n" + QByteArray::number(kMaxKeptChoices + 2));
        QCOMPARE(kept.last().key, "n3"_ba);
        // What a quoted field cannot hold, or is too long, is refused and
        // changes nothing.
        const QByteArray before = readBytes(p);
        // A quote in the key, a CR LF in the value and a value one byte over kMaxKeptChoiceBytes
        // are each refused.
        QVERIFY(!saveKeptChoice(p, fallback, {"csv-columns", "k\"", "0=first"}).ok());
        QVERIFY(!saveKeptChoice(p, fallback, {"csv-columns", "k", "0=first\r\n"}).ok());
        QVERIFY(!saveKeptChoice(p, fallback, {"csv-columns", "k", QByteArray(kMaxKeptChoiceBytes + 1, 'x')}).ok());
        QCOMPARE(readBytes(p), before);
    }

    void missingSettingsReadTheTemplate()
    {
        writeBytes(path(u"conf.def"_s), "111\r\n");
        SettingsFlags flags;
        // Neither the folder nor the file exists, so the flags come from the template path, whose
        // "111" turns all three on.
        QVERIFY(readSettingsFile(path(u"missing/config.dat"_s), path(u"conf.def"_s), flags));
        QVERIFY(flags.animation && flags.sound && flags.delConf);
    }

    void singleFieldFiles()
    {
        const QString p = path(u"title.dat"_s);
        // One quoted field on its own CR LF line. readFirstField gives nothing for an unclosed
        // quote or a missing file.
        QVERIFY(writeSingleField(p, "Kabc").ok());
        QCOMPARE(readBytes(p), "\"Kabc\"\r\n"_ba);
        QCOMPARE(readFirstField(p).value(), "Kabc"_ba);
        writeBytes(p, "\"Kcut");
        QVERIFY(!readFirstField(p).has_value());
        QVERIFY(!readFirstField(path(u"nothing.dat"_s)).has_value());
    }
};

QTEST_GUILESS_MAIN(TestRecordFile)
#include "tst_recordfile.moc"
