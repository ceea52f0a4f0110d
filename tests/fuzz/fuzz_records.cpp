// The record files: the line parser and every reader of a file. Whatever
// the bytes, the readers agree with each other, and a record read back
// from what the writer makes of it is the same record.

#include "FuzzCheck.h"

#include "store/RecordFile.h"

#include <QBuffer>
#include <QCoreApplication>

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses how many fields a record has (1 to 10).
    const int fieldCount = data[0] % 10 + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const ReadResult whole = readRecords(buffer, fieldCount);
    FUZZ_CHECK(whole.ok());

    // The scan, piece by piece from a file, sees what the whole read sees.
    const QString path = fuzz::scratchFile(bytes);
    QList<Record> scanned;
    const ReadResult scan = scanRecords(path, fieldCount, [&](qsizetype index, const FieldView* f) {
        FUZZ_CHECK(index == scanned.size());
        Record r;
        for (int i = 0; i < fieldCount; ++i)
            r.append(Field{f[i].text.toByteArray(), f[i].quoted});
        scanned.append(r);
    });
    FUZZ_CHECK(scan.ok());
    FUZZ_CHECK(scan.damagedLines == whole.damagedLines);
    FUZZ_CHECK(scanned == whole.records);

    // So does the image a rewrite works from, and a rewrite that keeps
    // everything writes back the same records.
    RecordFileImage image;
    const ReadResult imaged = image.scan(bytes, fieldCount);
    FUZZ_CHECK(image.size() == whole.records.size());
    FUZZ_CHECK(imaged.damagedLines == whole.damagedLines);
    const QString copy = path + QStringLiteral(".out");
    const EditResult kept = image.rewrite(copy, copy + QStringLiteral(".tmp"), [](qsizetype) { return RecordEdit::keep(); });
    FUZZ_CHECK(kept.status.ok());
    FUZZ_CHECK(readRecords(copy, fieldCount).records == whole.records);
    FUZZ_CHECK(readRecords(copy, fieldCount).damagedLines == 0);

    // Each record, written and parsed again, is the same record.
    for (const Record& r : whole.records) {
        QByteArray line = formatRecord(r);
        line.chop(2);
        Record again;
        FUZZ_CHECK(parseRecord(line, fieldCount, again));
        FUZZ_CHECK(again == r);
    }
    return 0;
}
