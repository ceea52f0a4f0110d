/*
 * Defines the file makers and floors declared in BenchUtil.h, and times the record file itself
 * with no form on top. runStoreBenchmarks builds address files of 1,000, 10,000 and 100,000
 * records, and for each times a scan with two fields deciphered against readFloor, a one-record
 * replace through editRecords against copyFloor, and an append. It then compares the append at the
 * largest size with the smallest, and the folder lock plus folder flush with the last rewrite.
 * Each figure is the best of several runs from bestMs.
 */
#include "BenchUtil.h"

#include "app/Cipher.h"
#include "store/FieldCipher.h"
#include "store/FolderLock.h"
#include "store/RecordFile.h"

#include <QFile>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn::bench {

// One ten-field placeholder, then ten fields per contact: six enciphered, the area code and the
// phone in plain text, and the e-mail and web fields enciphered. The phone uses i % 10000, so
// contact 12345 gets "555-2345". The path is returned so a caller can make and use the file in one
// step.
QString makeAddressFile(const QString& path, int count)
{
    QList<Record> records;
    // One slot more than `count`, for the placeholder.
    records.reserve(count + 1);
    Record dummy;
    for (int i = 0; i < 10; ++i)
        dummy.append(Field::quotedText("dummy"));
    records.append(dummy);
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        Record r;
        // Every tenth contact is written in other scripts.
        const bool intl = i % 10 == 0;
        for (const QString& v : {(intl ? u"J\u00FCrgen"_s : u"First"_s) + n,
                                 (intl ? u"\u0421\u043C\u0438\u0440\u043D\u043E\u0432"_s : u"Lastname"_s) + n,
                                 n + (intl ? u" \u5317\u4EAC\u8DEF"_s : u" Main Street"_s), u"Springfield"_s, u"IL"_s,
                                 u"62701"_s}) {
            r.append(Field::quotedText(EncryptField(v)));
        }
        r.append(Field::quotedText("217"));
        r.append(Field::quotedText("555-" + QByteArray::number(i % 10000)));
        r.append(Field::quotedText(EncryptField(u"person"_s + n + u"@example.org"_s)));
        r.append(Field::quotedText(EncryptField(u"www.example.org/~"_s + n)));
        records.append(r);
    }
    QFile::remove(path);
    (void)rewriteRecords(path, path + u".tmp"_s, records);
    return path;
}

double readFloor(const QString& path)
{
    // The pass's sum is stored to a volatile, so the loop over the bytes counts as work whose
    // result is used.
    return bestMs(5, [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray data = f.readAll();
        volatile unsigned sum = 0;
        unsigned acc = 0;
        for (char c : data)
            acc += static_cast<unsigned char>(c);
        sum = acc;
        (void)sum;
    });
}

// The copy goes beside the file with ".copy" appended and stays there; flush empties Qt's buffer
// and fsync pushes the bytes to disk, as a real save must.
double copyFloor(const QString& path)
{
    const QString copy = path + u".copy"_s;
    return bestMs(5, [&] {
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        const QByteArray data = in.readAll();
        QFile out(copy);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(data);
        out.flush();
        ::fsync(out.handle());
    });
}

void runStoreBenchmarks(const QString& workDir)
{
    QTextStream(stdout) << "== Record files (address records) ==\n";
    QList<double> appendTimes;
    double lastRewrite = 0;
    for (int count : {1000, 10000, 100000}) {
        const QString path = makeAddressFile(workDir + u"/address-%1.dat"_s.arg(count), count);
        const double floor = readFloor(path);
        // As the record keepers read: views into the file's bytes, two
        // fields of each record deciphered.
        const double read = bestMs(5, [&] {
            qsizetype chars = 0;
            (void)scanRecords(path, 10, [&chars](qsizetype, const FieldView* r) {
                // The placeholder is skipped by its first field; fields 0 and 1 of every other
                // record are deciphered.
                if (r[0].text != QByteArrayView(kDummy))
                    chars += decipherText(r[0].text).size() + decipherText(r[1].text).size();
            });
            (void)chars;
        });
        report(u"read all + 2 deciphered fields, %1 records"_s.arg(count), read, floor, 2.0);

        // As the record keepers rewrite: the file's bytes, every line but
        // the one replaced copied as read.
        const double copy = copyFloor(path);
        // Built once, outside the timed runs.
        const Record replacement = [] {
            Record r;
            for (int i = 0; i < 10; ++i)
                r.append(Field::quotedText(EncryptField(u"1 New Street"_s)));
            return r;
        }();
        const double rewrite = bestMs(5, [&] {
            // Each run reads the whole file again, then replaces the record whose index
            // editRecords passes as count / 2 (500 of 1,000) and keeps every other one.
            QByteArray bytes;
            (void)readFileBytes(path, bytes);
            const qsizetype middle = count / 2;
            (void)editRecords(path, path + u".tmp"_s, bytes, 10, [&](qsizetype i, const FieldView*) {
                return i == middle ? RecordEdit::replace(replacement) : RecordEdit::keep();
            });
        });
        report(u"replace one record by rewrite, %1 records"_s.arg(count), rewrite, copy, 2.0);
        // After the loop this holds the 100,000-record figure, the size the folder lock is
        // compared with.
        lastRewrite = rewrite;

        Record extra;
        for (int i = 0; i < 10; ++i)
            extra.append(Field::quotedText(EncryptField(u"appended"_s)));
        // Each of the 20 runs adds one more record, so the file grows by 20 while it is timed.
        const double append = bestMs(20, [&] { (void)appendRecord(path, extra); });
        appendTimes.append(append);
        QTextStream(stdout) << QString::asprintf("%-58s%10.3f ms\n",
                                                 qPrintable(u"append one record, %1 records"_s.arg(count)),
                                                 append);
    }
    // Goal 1.5: an append at 100,000 records may cost at most one and a half times one at 1,000,
    // so 0.20 ms against 0.15 ms (1.33x) passes.
    report(u"append at 100,000 vs at 1,000 records"_s, appendTimes.last(), appendTimes.first(), 1.5);

    // What sharing a data folder with another program adds to each save:
    // taking and giving back the folder's lock, and flushing the folder
    // after the rename (the rewrite above includes it), against a whole
    // save at 100,000 records.
    const double guard = bestMs(20, [&] {
        // A new lock each run; the goal of 0.1 allows at most a tenth of the rewrite, under 5 ms
        // beside a 50 ms save.
        FolderLock lock;
        (void)lock.acquire(workDir);
        (void)syncFolder(workDir);
    });
    report(u"folder lock + folder flush vs a save, 100000 records"_s, guard, lastRewrite, 0.1);
}

} // namespace zarn::bench
