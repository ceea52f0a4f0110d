#pragma once

#include "store/Status.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QIODevice;

namespace zarn {

class FolderLock;

// Every read and write below works on the plain bytes of a record file.
// In a folder whose data is protected (Protection.h) and unlocked, they are
// sealed on their way to the disk and opened on their way back; a sealed
// file of a locked folder reads as an error, and is never written over.

// One field of a record: text written between double quotes, or a bare
// number. Nothing inside a quoted field is escaped, so a text field must
// never hold a double quote.
struct Field
{
    QByteArray text;
    bool quoted = true;

    static Field quotedText(const QByteArray& t) { return {t, true}; }
    static Field bare(const QByteArray& t) { return {t, false}; }
    bool operator==(const Field&) const = default;
};

using Record = QList<Field>;

// The plain marker of a placeholder record.
inline constexpr char kDummy[] = "dummy";

// `"a","b",2` followed by CR LF.
QByteArray formatRecord(const Record& record);

// Parses one line (without its line end) into exactly `fieldCount` fields.
// A line that does not hold that many well-formed fields is damaged and
// yields false.
bool parseRecord(QByteArrayView line, int fieldCount, Record& out);

struct [[nodiscard]] ReadResult
{
    QList<Record> records;
    int damagedLines = 0; // skipped lines (cut short, missing quote, ...)
    bool missing = false; // the file does not exist
    QString error;        // set when an existing file could not be read
    bool ok() const { return error.isEmpty(); }
};

// One record read for showing it: the record, none when it is no longer
// there, or why its file could not be read.
template<typename T>
struct [[nodiscard]] Found
{
    std::optional<T> value;
    QString error; // set when an existing file could not be read
    bool ok() const { return error.isEmpty(); }
};

// One field as a view into the bytes it was read from.
struct FieldView
{
    QByteArrayView text;
    bool quoted = true;
};

// Reads every well-formed record. A missing or empty file gives no
// records; damaged lines (including a last line cut short without its
// line end) are skipped and counted.
ReadResult readRecords(const QString& path, int fieldCount);
ReadResult readRecords(QIODevice& device, int fieldCount);

// Reads the file once and hands every well-formed record to `visit` as
// `fieldCount` views into the file's bytes, with the index readRecords()
// gives it. Nothing is copied per field, so a reader that needs a few
// fields of a large file pays for those alone. The views are valid during
// the call, or as long as `keepBytes` lives when it is given: the file's
// bytes are then handed over to it. The result carries the counts and error
// of readRecords(), no records.
ReadResult scanRecords(const QString& path, int fieldCount,
                       const std::function<void(qsizetype index, const FieldView* fields)>& visit,
                       QByteArray* keepBytes = nullptr);

// scanRecords() that stops as soon as `visit` returns false. With
// `keepBytes`, the whole file is handed over to it as to scanRecords(), so a
// rewrite can follow a scan that stopped early.
ReadResult scanRecordsUntil(const QString& path, int fieldCount,
                            const std::function<bool(qsizetype index, const FieldView* fields)>& visit,
                            QByteArray* keepBytes = nullptr);

// Reads the whole file into `bytes` (for editRecords()) without looking at
// its lines: the result carries `missing` and `error` only.
// A file larger than `maxBytes` (when not negative) is damage: not read.
ReadResult readFileBytes(const QString& path, QByteArray& bytes, qint64 maxBytes = -1);

// A record whose fields share the bytes `fields` view (nothing is copied):
// valid only while those bytes live. For writing records back unchanged.
Record sharedRecord(const FieldView* fields, int fieldCount);

// Appends one record. When the file is missing or empty, `placeholder`
// (if any) is written first, so the file keeps its placeholder record.
// A last line cut short is closed off first so the new record stands on a
// line of its own. The append writes at the end as read when it begins, so
// the caller holds the file's FolderLock; a file made by the append gets its
// folder flushed.
Status appendRecord(const QString& path, const Record& record,
                    const Record* placeholder = nullptr);
// appendRecord() of several records in one write.
Status appendRecords(const QString& path, const QList<Record>& records,
                     const Record* placeholder = nullptr);

// Writes the records to `tempPath`, flushes them to disk, renames the
// temporary file over `dataPath` and flushes the folder: at every moment
// the data file is either the old or the new one. The temporary file is
// made anew as an owner-only regular file, never through a link; whatever
// stood at its name is taken away first, so the caller must hold the lock
// that covers it (FolderLock). On failure the data file is untouched and
// the temporary file removed.
Status rewriteRecords(const QString& dataPath, const QString& tempPath,
                      const QList<Record>& records);

// What a rewrite does with one record of the file.
struct RecordEdit
{
    enum Kind { Keep, Drop, Replace };
    Kind kind = Keep;
    const Record* replacement = nullptr; // for Replace

    static RecordEdit keep() { return {}; }
    static RecordEdit drop() { return {Drop}; }
    static RecordEdit replace(const Record& r) { return {Replace, &r}; }
};

struct EditResult
{
    Status status = Status::success();
    // For every readable record of the old file, its index in the new one
    // (-1 when it is gone): a list built from the old file can be renumbered
    // instead of read again.
    QList<qsizetype> newIndex;

    // What the edit did for a list of `listedBefore` rows; not known when
    // the edit failed.
    struct RecordChange change(qsizetype listedBefore);
};

// A record file read for a change: its bytes and where each readable
// record's line lies, so that a rewrite copies the lines it keeps, in runs,
// without parsing them again.
class RecordFileImage
{
public:
    using Visit = std::function<void(qsizetype index, const FieldView* fields)>;

    // Reads the file and hands every readable record to `visit` (if any) as
    // views into the bytes the image keeps; counts as scanRecords() does.
    ReadResult read(const QString& path, int fieldCount, const Visit& visit = {});
    // The same over bytes already read.
    ReadResult scan(QByteArray bytes, int fieldCount, const Visit& visit = {});

    // The readable records.
    qsizetype size() const { return qsizetype(m_lines.size()); }
    // The file held no bytes at all (or was missing).
    bool isEmptyFile() const { return m_bytes.isEmpty(); }

    // Rewrites `dataPath` as editRecords() does, each record's fate told by
    // its index.
    EditResult rewrite(const QString& dataPath, const QString& tempPath,
                       const std::function<RecordEdit(qsizetype index)>& decide,
                       const QList<Record>& head = {}, const QList<Record>& tail = {}) const;
    // The same, with `edit` for the records at `chosen` (ascending indices)
    // and every other record kept.
    EditResult rewrite(const QString& dataPath, const QString& tempPath, const QList<qsizetype>& chosen,
                       RecordEdit edit, const QList<Record>& head = {}, const QList<Record>& tail = {}) const;

private:
    struct Line
    {
        qsizetype start = 0;
        qsizetype size = 0;    // without the line end
        bool copyable = false; // nothing but fields, quotes and commas, then CR LF
    };
    QByteArray m_bytes;
    int m_fieldCount = 0;
    std::vector<Line> m_lines;
};

// Rewrites `dataPath` from `bytes` (the file as scanRecords() kept them) as
// rewriteRecords() would write the records: `head`, then every readable
// record as `decide` says, then `tail`; damaged lines are left out. A kept
// record is copied as it was read. On failure the data file is untouched.
EditResult editRecords(const QString& dataPath, const QString& tempPath, const QByteArray& bytes,
                       int fieldCount,
                       const std::function<RecordEdit(qsizetype index, const FieldView* fields)>& decide,
                       const QList<Record>& head = {}, const QList<Record>& tail = {});

// Whether a save may replace a record that has the key of the new one.
enum class Overwrite
{
    Allowed, // replace it (the record being edited)
    Refused, // write nothing and say it exists (a new record)
};

// What a save or a delete did to a file's records, told to a list that was
// filled from the file before it, so the list can follow without reading
// the file again.
struct RecordChange
{
    // Each old readable record's new index (-1 when it is gone).
    QList<qsizetype> newIndex;
    // How many rows a list of the old file had; -1 when the change is not
    // known (the list must then be read again).
    qsizetype listedBefore = -1;
    // Rows for the records written anew: their text and new index.
    QList<std::pair<QString, qsizetype>> written;

    bool known() const { return listedBefore >= 0; }
    // The index map of an append to a file of `count` records.
    static QList<qsizetype> unchanged(qsizetype count);
};

// Writes all of `records` to `device`; fails if any write falls short.
Status writeRecords(QIODevice& device, const QList<Record>& records);

// Takes away what a program that crashed during a rewrite left at the
// temporary name `tempPath` (a link is removed itself, never followed).
// The caller holds the lock that covers it.
void removeLeftover(const QString& tempPath);

// The start of every change of a record file: `lock` takes the lock of the
// data file's folder, held from the change's read to its write, and a
// crashed save's file at `tempPath` goes, whatever this change writes.
[[nodiscard]] Status lockForChange(FolderLock& lock, const QString& dataPath, const QString& tempPath);

// Replaces a one-line file ("config.dat", "title.dat", "zarn.set")
// atomically with `content`, through "<file>.tmp" as rewriteRecords() does.
Status overwriteFile(const QString& path, const QByteArray& content);

// Takes the record file `path` away, or cuts it back to `size` bytes (what
// it was before an append that is being taken back); a protected folder's
// manifest follows, so that neither is later taken for damage.
void removeRecordFile(const QString& path);
void cutRecordFile(const QString& path, qint64 size);

// True for a placeholder record: field `markerIndex` holds "dummy".
bool isPlaceholder(const Record& record, int markerIndex = 0);

} // namespace zarn
