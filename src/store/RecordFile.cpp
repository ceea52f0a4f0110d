#include "store/RecordFile.h"

#include "store/FileAccess.h"
#include "store/FolderLock.h"
#include "store/Sealing.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <numeric>
#include <type_traits>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The data and what is needed to read it back (size, blocks) reach the
// disk; times of access and change may follow later.
bool syncToDisk(QFile& file)
{
    return file.flush() && ::fdatasync(file.handle()) == 0;
}

} // namespace

QByteArray formatRecord(const Record& record)
{
    qsizetype size = 2;
    for (const Field& f : record)
        size += f.text.size() + 3;
    QByteArray line;
    line.reserve(size);
    for (qsizetype i = 0; i < record.size(); ++i) {
        if (i > 0)
            line.append(',');
        const Field& f = record.at(i);
        if (f.quoted) {
            line.append('"');
            line.append(f.text);
            line.append('"');
        } else {
            line.append(f.text);
        }
    }
    line.append("\r\n");
    return line;
}

namespace {

// The usual line: fields right after each other, quoted ones closed right
// before their comma, bare ones without blanks. False when the line is
// anything else; parseFields() then reads it by the general rules.
bool parseUsualFields(QByteArrayView line, int fieldCount, FieldView* out)
{
    const char* p = line.data();
    const char* const end = p + line.size();
    for (int field = 0; field < fieldCount; ++field) {
        if (field > 0) {
            if (p == end || *p != ',')
                return false;
            ++p;
        }
        if (p != end && *p == '"') {
            const char* close = static_cast<const char*>(std::memchr(p + 1, '"', size_t(end - p - 1)));
            if (!close)
                return false;
            out[field] = {QByteArrayView(p + 1, close - p - 1), true};
            p = close + 1;
        } else {
            const char* comma = p;
            while (comma != end && *comma != ',')
                ++comma;
            if (comma != p && (isBlank(*p) || isBlank(comma[-1])))
                return false;
            out[field] = {QByteArrayView(p, comma - p), false};
            p = comma;
        }
    }
    return p == end;
}

// The one parser of a record line: `fieldCount` views into `line`.
bool parseFields(QByteArrayView line, int fieldCount, FieldView* out)
{
    if (parseUsualFields(line, fieldCount, out))
        return true;
    const qsizetype n = line.size();
    qsizetype pos = 0;
    for (int field = 0; field < fieldCount; ++field) {
        if (field > 0) {
            // The previous field ended at a comma; anything else is damage.
            if (pos >= n || line[pos] != ',')
                return false;
            ++pos;
        }
        while (pos < n && isBlank(line[pos]))
            ++pos;
        if (pos < n && line[pos] == '"') {
            const char* begin = line.data();
            const void* quote = std::memchr(begin + pos + 1, '"', size_t(n - pos - 1));
            if (!quote)
                return false; // missing closing quote
            const qsizetype close = static_cast<const char*>(quote) - begin;
            out[field] = {line.sliced(pos + 1, close - pos - 1), true};
            pos = close + 1;
            // What follows the closing quote up to the next comma is skipped.
            while (pos < n && line[pos] != ',')
                ++pos;
        } else {
            qsizetype end = pos;
            while (end < n && line[end] != ',')
                ++end;
            qsizetype last = end;
            while (last > pos && isBlank(line[last - 1]))
                --last;
            out[field] = {line.sliced(pos, last - pos), false};
            pos = end;
        }
    }
    // Extra fields mean the line is not a record of this file.
    return pos >= n;
}

// Hands every line of `data` that is not empty or blank (without its line
// end) to `onLine` until it returns false. CR LF, a lone LF and a lone CR
// each end a line; a last line without its line end was cut short and
// counts as damaged.
template<typename OnLine>
bool forEachLine(QByteArrayView data, ReadResult& result, OnLine&& onLine)
{
    const char* const begin = data.data();
    const qsizetype n = data.size();
    if (n == 0)
        return true;
    const auto nextLf = [&](qsizetype from) {
        const void* found = std::memchr(begin + from, '\n', size_t(n - from));
        return found ? static_cast<const char*>(found) - begin : n;
    };
    qsizetype start = 0;
    qsizetype lf = nextLf(0); // the first LF at or after `start`, or n
    while (start < n) {
        if (lf < start)
            lf = nextLf(start);
        qsizetype end = lf;
        qsizetype next = lf + 1;
        if (const void* cr = std::memchr(begin + start, '\r', size_t(lf - start))) {
            end = static_cast<const char*>(cr) - begin;
            next = end + 1 == lf ? lf + 1 : end + 1; // CR LF, or a lone CR
        } else if (lf == n) {
            ++result.damagedLines;
            break;
        }
        const QByteArrayView line(begin + start, end - start);
        start = next;
        // A line of nothing but blanks is an empty line: it holds no record
        // (one empty bare field could never be written back).
        if (line.isEmpty() || (isBlank(line[0]) && std::all_of(line.begin(), line.end(), isBlank)))
            continue;
        // A reader that returns false has seen enough.
        if constexpr (std::is_same_v<decltype(onLine(line)), bool>) {
            if (!onLine(line))
                return false;
        } else {
            onLine(line);
        }
    }
    return true;
}

// forEachLine() over a file read a piece at a time: no more of a large file
// is held than one piece and the longest line, so a reader that keeps
// nothing of what it is shown touches little memory, however large the file.
// False when the file could not be read (the result then says why).
template<typename OnLine>
bool forEachLineOf(QFile& file, ReadResult& result, OnLine&& onLine)
{
    // A file of a few MiB is read at once (one read, as the whole read
    // does); a larger one a MiB at a time.
    constexpr qint64 kWhole = qint64(4) << 20;
    constexpr qsizetype kChunk = qsizetype(1) << 20;
    const qint64 fileSize = file.size();
    QByteArray buffer(fileSize < kWhole ? qsizetype(fileSize) + 1 : kChunk, Qt::Uninitialized);
    qsizetype held = 0; // the start of a line whose end is still to come
    for (;;) {
        if (held == buffer.size())
            buffer.resize(buffer.size() * 2);
        const qint64 got = file.read(buffer.data() + held, buffer.size() - held);
        if (got < 0) {
            result.error = u"Cannot read %1: %2"_s.arg(QFileInfo(file.fileName()).fileName(), file.errorString());
            return false;
        }
        const qsizetype filled = held + qsizetype(got);
        if (got == 0) {
            // The end: what is left is a last line cut short.
            (void)forEachLine(QByteArrayView(buffer.constData(), filled), result, onLine);
            return true;
        }
        // Whole lines go now; the part after the last line end waits.
        const char* data = buffer.constData();
        const auto* lf = static_cast<const char*>(::memrchr(data, '\n', size_t(filled)));
        const auto* cr = static_cast<const char*>(::memrchr(data, '\r', size_t(filled)));
        const char* last = std::max(lf ? lf : nullptr, cr ? cr : nullptr, std::less<>());
        if (!last) {
            held = filled;
            continue;
        }
        const qsizetype whole = last - data + 1;
        if (!forEachLine(QByteArrayView(data, whole), result, onLine))
            return true;
        held = filled - whole;
        std::memmove(buffer.data(), data + whole, size_t(held));
    }
}

} // namespace

bool parseRecord(QByteArrayView line, int fieldCount, Record& out)
{
    out.clear();
    QVarLengthArray<FieldView, 16> fields(fieldCount);
    if (!parseFields(line, fieldCount, fields.data()))
        return false;
    out.reserve(fieldCount);
    for (const FieldView& f : fields)
        out.append(Field{f.text.toByteArray(), f.quoted});
    return true;
}

namespace {

// `view` (a part of `owner`) as a byte array that shares `owner`'s bytes
// instead of copying them. Like any shared byte array it copies itself
// before a change, so the other fields are never touched.
QByteArray sharedSlice(QByteArray& owner, QByteArrayView view)
{
    if (view.isEmpty())
        return QByteArray(view.data(), 0);
    QByteArray::DataPointer& whole = owner.data_ptr();
    QByteArray::DataPointer part(whole.d_ptr(), const_cast<char*>(view.data()), view.size());
    part.ref();
    return QByteArray(std::move(part));
}

} // namespace

namespace {

// Every well-formed record of `data`, counted into `result`.
void recordsOf(QByteArray data, int fieldCount, ReadResult& result)
{
    // The fields share the bytes read instead of each holding a copy: a read
    // then costs one allocation per record, not one per field.
    if (!data.data_ptr().d_ptr())
        data.detach(); // bytes not owned by any array (raw data): own them
    result.records.reserve(data.size() / 64 + 1);
    QVarLengthArray<FieldView, 16> fields(fieldCount);
    forEachLine(data, result, [&](QByteArrayView line) {
        if (!parseFields(line, fieldCount, fields.data())) {
            ++result.damagedLines;
            return;
        }
        Record record(fieldCount);
        Field* out = record.data();
        for (int k = 0; k < fieldCount; ++k) {
            out[k].text = sharedSlice(data, fields[k].text);
            out[k].quoted = fields[k].quoted;
        }
        result.records.append(std::move(record));
    });
}

} // namespace

ReadResult readRecords(QIODevice& device, int fieldCount)
{
    ReadResult result;
    recordsOf(device.readAll(), fieldCount, result);
    return result;
}

ReadResult readRecords(const QString& path, int fieldCount)
{
    QByteArray bytes;
    ReadResult result = readFileBytes(path, bytes);
    if (result.ok() && !result.missing)
        recordsOf(std::move(bytes), fieldCount, result);
    return result;
}

namespace {

// A file that its folder's manifest lists was taken away: its records are
// missing, not none.
void refuseIfListed(const QString& path, ReadResult& result)
{
    if (QString gone = sealing::checkAgainstManifest(path, {}); !gone.isEmpty()) {
        result.missing = false;
        result.error = std::move(gone);
    }
}

} // namespace

ReadResult readFileBytes(const QString& path, QByteArray& bytes, qint64 maxBytes)
{
    ReadResult result = sealing::readRawBytes(path, bytes, maxBytes);
    if (result.missing)
        refuseIfListed(path, result);
    if (!result.ok() || result.missing)
        return result;
    // A sealed file is opened with its folder's key; its plain bytes are
    // the plain file's. It must be the latest its folder's manifest knows,
    // and in a protected folder nothing else is read.
    if (sealing::looksSealed(bytes)) {
        const sealing::KeyRef key = sealing::heldKeyForSealed(path, bytes);
        sealing::SealedShape shape;
        sealing::unseal(bytes, path, key.get(), result, &shape);
        if (result.ok() && key) {
            if (QString stale = sealing::checkAgainstManifest(path, shape); !stale.isEmpty()) {
                result.error = std::move(stale);
                bytes.clear();
            }
        }
    } else if (QString refused = sealing::plainRefusal(path, bytes.size()); !refused.isEmpty()) {
        result.error = std::move(refused);
        bytes.clear();
    }
    return result;
}

ReadResult scanRecordsUntil(const QString& path, int fieldCount,
                            const std::function<bool(qsizetype index, const FieldView* fields)>& visit,
                            QByteArray* keepBytes)
{
    ReadResult result;
    QVarLengthArray<FieldView, 16> fields(fieldCount);
    qsizetype index = 0;
    const auto onLine = [&](QByteArrayView line) {
        if (parseFields(line, fieldCount, fields.data()))
            return visit(index++, fields.data());
        ++result.damagedLines;
        return true;
    };
    if (keepBytes) {
        result = readFileBytes(path, *keepBytes);
        if (result.ok() && !result.missing)
            (void)forEachLine(*keepBytes, result, onLine);
        return result;
    }
    // Nothing is kept: the file is read a chunk at a time.
    const OpenedFile opened = openRegularFile(path);
    if (!opened.ok()) {
        result.missing = opened.missing;
        result.error = opened.error;
        if (result.missing)
            refuseIfListed(path, result);
        return result;
    }
    QFile file;
    if (!file.open(opened.fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        result.error = u"Cannot read %1: %2"_s.arg(QFileInfo(path).fileName(), file.errorString());
        return result;
    }
    char head[1] = {};
    if (file.read(head, 1) == 1 && sealing::looksSealed(QByteArrayView(head, 1))) {
        // A sealed file opens whole: its frames are checked before a line
        // of it is read.
        file.close();
        QByteArray bytes;
        result = readFileBytes(path, bytes);
        if (result.ok() && !result.missing)
            (void)forEachLine(bytes, result, onLine);
        return result;
    }
    if (QString refused = sealing::plainRefusal(path, opened.size); !refused.isEmpty()) {
        result.error = std::move(refused);
        return result;
    }
    if (!file.seek(0)) {
        result.error = u"Cannot read %1: %2"_s.arg(QFileInfo(path).fileName(), file.errorString());
        return result;
    }
    (void)forEachLineOf(file, result, onLine);
    return result;
}

ReadResult scanRecords(const QString& path, int fieldCount,
                       const std::function<void(qsizetype index, const FieldView* fields)>& visit,
                       QByteArray* keepBytes)
{
    return scanRecordsUntil(path, fieldCount, [&visit](qsizetype index, const FieldView* fields) {
        visit(index, fields);
        return true;
    }, keepBytes);
}

Record sharedRecord(const FieldView* fields, int fieldCount)
{
    Record r;
    r.reserve(fieldCount);
    for (int i = 0; i < fieldCount; ++i)
        r.append(Field{QByteArray::fromRawData(fields[i].text.data(), fields[i].text.size()),
                       fields[i].quoted});
    return r;
}

namespace {

// Copies records into a chunk-sized buffer, which goes to the device
// whenever the next record would not fit.
class ChunkWriter
{
public:
    explicit ChunkWriter(QIODevice& device)
        : m_device(device)
        , m_buffer(kChunk, Qt::Uninitialized)
    {
    }

    // Room for `size` more bytes; false when a write fell short.
    char* reserve(qsizetype size)
    {
        if (m_used + size > m_buffer.size()) {
            if (!flush())
                return nullptr;
            if (size > m_buffer.size())
                m_buffer.resize(size);
        }
        return m_buffer.data() + m_used;
    }
    void commit(const char* end) { m_used = end - m_buffer.constData(); }

    bool flush()
    {
        const bool written = m_used == 0 || writeAll(m_buffer.constData(), m_used);
        m_used = 0;
        return written;
    }

    template<typename F> bool write(const F* fields, qsizetype count)
    {
        qsizetype size = 2;
        for (qsizetype i = 0; i < count; ++i)
            size += fields[i].text.size() + 3;
        char* out = reserve(size);
        if (!out)
            return false;
        for (qsizetype i = 0; i < count; ++i) {
            if (i > 0)
                *out++ = ',';
            const F& f = fields[i];
            if (f.quoted)
                *out++ = '"';
            if (!f.text.isEmpty())
                std::memcpy(out, f.text.data(), size_t(f.text.size()));
            out += f.text.size();
            if (f.quoted)
                *out++ = '"';
        }
        *out++ = '\r';
        *out++ = '\n';
        commit(out);
        return true;
    }

    // A line that is already a well-formed record, followed by CR LF.
    bool writeLine(QByteArrayView line)
    {
        char* out = reserve(line.size() + 2);
        if (!out)
            return false;
        if (!line.isEmpty())
            std::memcpy(out, line.data(), size_t(line.size()));
        out += line.size();
        *out++ = '\r';
        *out++ = '\n';
        commit(out);
        return true;
    }

    // Bytes written as they are; a long run goes to the device at once.
    bool writeRaw(const char* data, qsizetype size)
    {
        if (size > kChunk / 2) {
            if (!flush())
                return false;
            return writeAll(data, size);
        }
        char* out = reserve(size);
        if (!out)
            return false;
        if (size > 0)
            std::memcpy(out, data, size_t(size));
        commit(out + size);
        return true;
    }

    // The reason of the failed write: the device's, or the system's when
    // the device gave none.
    Status failure() const
    {
        QString why = m_device.errorString();
        if (why.isEmpty() || why == u"Unknown error"_s)
            why = m_systemError;
        return Status::failure(u"Write failed: %1"_s.arg(why));
    }

private:
    // A short write is followed by another for the rest, so the failure
    // that stopped it comes with its reason.
    bool writeAll(const char* data, qsizetype size)
    {
        while (size > 0) {
            errno = 0;
            const qint64 n = m_device.write(data, size);
            if (n <= 0) {
                m_systemError = errno != 0 ? systemError() : u"nothing could be written"_s;
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    }

    QString m_systemError = u"nothing could be written"_s;
    static constexpr qsizetype kChunk = 256 * 1024;
    QIODevice& m_device;
    QByteArray m_buffer;
    qsizetype m_used = 0;
};

// Creates `tempPath` as a new owner-only regular file, never through a
// link. Whatever stands at that name (a leftover of a program that crashed,
// or anything planted there) is taken away first: the caller holds the lock
// that covers the temporary file, so no other program is writing it.
int createTemp(const QString& tempPath, QString& why)
{
    const QByteArray path = QFile::encodeName(tempPath);
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            break;
    }
    why = systemError();
    return -1;
}

// Writes the temporary file with `write`, flushes it to disk, renames it
// over the data file and flushes the folder; on failure the data file is
// untouched and the temporary file removed. The bytes go as written,
// whatever the folder's protection.
Status replaceThroughTempAsIs(const QString& dataPath, const QString& tempPath,
                              const std::function<Status(QIODevice&)>& write)
{
    const QString tempName = QFileInfo(tempPath).fileName();
    QString why;
    const int fd = createTemp(tempPath, why);
    if (fd < 0)
        return Status::failure(u"Cannot create %1: %2"_s.arg(tempName, why));
    QFile temp;
    // The writers hand over whole chunks: no second buffer is needed.
    if (!temp.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(tempPath);
        return Status::failure(u"Cannot create %1: %2"_s.arg(tempName, temp.errorString()));
    }
    Status written = write(temp);
    if (written.ok() && !syncToDisk(temp))
        written = Status::failure(u"Cannot write %1: %2"_s.arg(tempName, systemError()));
    temp.close();
    if (!written.ok()) {
        QFile::remove(tempPath);
        return written;
    }
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(dataPath).constData()) != 0) {
        const QString reason = systemError();
        QFile::remove(tempPath);
        return Status::failure(u"Cannot replace %1: %2"_s.arg(QFileInfo(dataPath).fileName(), reason));
    }
    return syncFolder(folderOf(dataPath));
}

// replaceThroughTempAsIs(), sealed when the data file's folder is unlocked:
// the plain bytes are gathered in memory, sealed in place as one frame, and
// written in one go.
Status replaceThroughTemp(const QString& dataPath, const QString& tempPath,
                          const std::function<Status(QIODevice&)>& write)
{
    const sealing::WriteKey how = sealing::writeKeyFor(dataPath);
    if (!how.refusal.isEmpty())
        return Status::failure(how.refusal);
    if (!how.key)
        return replaceThroughTempAsIs(dataPath, tempPath, write);
    QByteArray image(sealing::kHeaderSize + sealing::kFrameHead, '\0');
    {
        QBuffer buffer(&image);
        if (!buffer.open(QIODevice::WriteOnly) || !buffer.seek(image.size()))
            return Status::failure(u"Cannot write %1: out of memory"_s.arg(QFileInfo(dataPath).fileName()));
        if (Status written = write(buffer); !written.ok())
            return written;
    }
    sealing::sealImage(image, dataPath, *how.key);
    Status replaced = replaceThroughTempAsIs(dataPath, tempPath, [&image](QIODevice& device) {
        ChunkWriter out(device);
        if (!out.writeRaw(image.constData(), image.size()) || !out.flush())
            return out.failure();
        return Status::success();
    });
    if (replaced.ok())
        sealing::recordSealed(dataPath, {sealing::fileIdOf(image), 1});
    return replaced;
}

} // namespace

Status sealing::replaceFileAsIs(const QString& path, const QByteArray& bytes)
{
    return replaceThroughTempAsIs(path, path + u".tmp"_s, [&bytes](QIODevice& device) {
        ChunkWriter out(device);
        if (!out.writeRaw(bytes.constData(), bytes.size()) || !out.flush())
            return out.failure();
        return Status::success();
    });
}

Status writeRecords(QIODevice& device, const QList<Record>& records)
{
    ChunkWriter out(device);
    for (const Record& r : records) {
        if (!out.write(r.constData(), r.size()))
            return out.failure();
    }
    return out.flush() ? Status::success() : out.failure();
}

ReadResult RecordFileImage::read(const QString& path, int fieldCount, const Visit& visit)
{
    QByteArray bytes;
    ReadResult result = readFileBytes(path, bytes);
    if (!result.ok())
        return result;
    ReadResult scanned = scan(std::move(bytes), fieldCount, visit);
    scanned.missing = result.missing;
    scanned.damagedLines += result.damagedLines; // a sealed file's cut-off last part
    return scanned;
}

ReadResult RecordFileImage::scan(QByteArray bytes, int fieldCount, const Visit& visit)
{
    m_bytes = std::move(bytes);
    m_fieldCount = fieldCount;
    m_lines.clear();
    // Room for a line per 16 bytes: more than any file holds, and the part
    // never used is never touched, so it costs nothing.
    m_lines.reserve(size_t(m_bytes.size() / 16 + 1));
    ReadResult result;
    const char* begin = m_bytes.constData();
    const qsizetype n = m_bytes.size();
    QVarLengthArray<FieldView, 16> fields(fieldCount);
    forEachLine(m_bytes, result, [&](QByteArrayView line) {
        if (!parseFields(line, fieldCount, fields.data())) {
            ++result.damagedLines;
            return;
        }
        // A line that holds nothing but its fields, quotes and commas, and
        // ends in CR LF, is written back as it is.
        qsizetype canonical = fieldCount - 1;
        for (int k = 0; k < fieldCount; ++k)
            canonical += fields[k].text.size() + (fields[k].quoted ? 2 : 0);
        const qsizetype start = line.data() - begin;
        const qsizetype end = start + line.size();
        const bool crlf = end + 1 < n && begin[end] == '\r' && begin[end + 1] == '\n';
        m_lines.push_back({start, line.size(), canonical == line.size() && crlf});
        if (visit)
            visit(qsizetype(m_lines.size()) - 1, fields.data());
    });
    return result;
}

EditResult RecordFileImage::rewrite(const QString& dataPath, const QString& tempPath,
                                    const std::function<RecordEdit(qsizetype index)>& decide,
                                    const QList<Record>& head, const QList<Record>& tail) const
{
    EditResult result;
    result.newIndex.reserve(size());
    result.status = replaceThroughTemp(dataPath, tempPath, [&](QIODevice& device) {
        ChunkWriter out(device);
        qsizetype written = 0;
        for (const Record& r : head) {
            if (!out.write(r.constData(), r.size()))
                return out.failure();
            ++written;
        }
        // Kept lines that lie one after the other in the old file are
        // copied as one run.
        const char* bytes = m_bytes.constData();
        qsizetype runStart = 0;
        qsizetype runEnd = 0;
        const auto flushRun = [&] {
            const bool ok = runEnd == runStart || out.writeRaw(bytes + runStart, runEnd - runStart);
            runStart = runEnd = 0;
            return ok;
        };
        QVarLengthArray<FieldView, 16> fields(m_fieldCount);
        for (qsizetype i = 0; i < size(); ++i) {
            const RecordEdit edit = decide(i);
            if (edit.kind == RecordEdit::Drop) {
                result.newIndex.append(-1);
                continue;
            }
            result.newIndex.append(written++);
            const Line& line = m_lines[size_t(i)];
            if (edit.kind == RecordEdit::Keep && line.copyable) {
                if (runEnd != line.start && !flushRun())
                    return out.failure();
                if (runEnd == runStart)
                    runStart = line.start;
                runEnd = line.start + line.size + 2;
                continue;
            }
            if (!flushRun())
                return out.failure();
            bool ok = false;
            if (edit.kind == RecordEdit::Replace) {
                ok = out.write(edit.replacement->constData(), edit.replacement->size());
            } else {
                // Blanks around a field and the like: written in the usual form.
                (void)parseFields(QByteArrayView(bytes + line.start, line.size), m_fieldCount, fields.data());
                ok = out.write(fields.data(), m_fieldCount);
            }
            if (!ok)
                return out.failure();
        }
        if (!flushRun())
            return out.failure();
        for (const Record& r : tail) {
            if (!out.write(r.constData(), r.size()))
                return out.failure();
        }
        return out.flush() ? Status::success() : out.failure();
    });
    if (!result.status.ok())
        result.newIndex.clear();
    return result;
}

EditResult RecordFileImage::rewrite(const QString& dataPath, const QString& tempPath,
                                    const QList<qsizetype>& chosen, RecordEdit edit,
                                    const QList<Record>& head, const QList<Record>& tail) const
{
    qsizetype next = 0;
    return rewrite(dataPath, tempPath, [&](qsizetype index) {
        if (next < chosen.size() && chosen.at(next) == index) {
            ++next;
            return edit;
        }
        return RecordEdit::keep();
    }, head, tail);
}

RecordChange EditResult::change(qsizetype listedBefore)
{
    RecordChange change;
    if (status.ok()) {
        change.newIndex = std::move(newIndex);
        change.listedBefore = listedBefore;
    }
    return change;
}

EditResult editRecords(const QString& dataPath, const QString& tempPath, const QByteArray& bytes,
                       int fieldCount,
                       const std::function<RecordEdit(qsizetype index, const FieldView* fields)>& decide,
                       const QList<Record>& head, const QList<Record>& tail)
{
    RecordFileImage image;
    std::vector<RecordEdit> edits;
    edits.reserve(size_t(bytes.size() / 16 + 1));
    (void)image.scan(bytes, fieldCount,
                     [&](qsizetype index, const FieldView* fields) { edits.push_back(decide(index, fields)); });
    return image.rewrite(dataPath, tempPath, [&edits](qsizetype index) { return edits[size_t(index)]; }, head, tail);
}

Status appendRecord(const QString& path, const Record& record, const Record* placeholder)
{
    return appendRecords(path, {record}, placeholder);
}

Status appendRecords(const QString& path, const QList<Record>& records, const Record* placeholder)
{
    const QString name = QFileInfo(path).fileName();
    const QByteArray native = QFile::encodeName(path);
    const sealing::WriteKey how = sealing::writeKeyFor(path);
    if (!how.refusal.isEmpty())
        return Status::failure(how.refusal);
    // Created if missing (owner-only), never truncated, never through a
    // link: an append goes to the data file itself or nowhere.
    bool created = false;
    const OpenedFile existing = openRegularFile(path, FileOpen::ReadWrite);
    int fd = existing.fd;
    if (existing.missing) {
        if (QString gone = sealing::checkAgainstManifest(path, {}); !gone.isEmpty())
            return Status::failure(gone);
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        created = fd >= 0;
        if (fd < 0)
            return Status::failure(u"Cannot open %1: %2"_s.arg(name, systemError()));
    } else if (!existing.ok()) {
        return Status::failure(existing.error);
    }
    const auto fail = [&](const QString& what, off_t takeBackTo) {
        const QString why = systemError();
        // Take back whatever part was written, so the file is as it was.
        if (takeBackTo >= 0 && ::ftruncate(fd, takeBackTo) == 0)
            (void)::fdatasync(fd);
        ::close(fd);
        if (created)
            ::unlink(native.constData());
        return Status::failure(u"Cannot %1 %2: %3"_s.arg(what, name, why));
    };
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return fail(u"read"_s, -1);
    off_t oldSize = info.st_size;
    if (how.key) {
        char first = 0;
        const bool sealedFile = oldSize > 0 && ::pread(fd, &first, 1, 0) == 1 && first == '\0';
        if (oldSize == 0 && !created) {
            if (QString emptied = sealing::checkAgainstManifest(path, {}); !emptied.isEmpty()) {
                ::close(fd);
                return Status::failure(emptied);
            }
        }
        if (sealedFile || oldSize == 0) {
            // A sealed file whose making was cut short held nothing: it
            // starts again.
            if (sealedFile && oldSize <= sealing::kHeaderSize) {
                char header[sealing::kHeaderSize];
                const ssize_t got = ::pread(fd, header, size_t(oldSize), 0);
                QString stale = sealing::checkAgainstManifest(
                    path, {sealing::fileIdOf(QByteArrayView(header, got > 0 ? got : 0)), 0});
                if (!stale.isEmpty()) {
                    ::close(fd);
                    return Status::failure(stale);
                }
                if (::ftruncate(fd, 0) != 0)
                    return fail(u"write"_s, -1);
                oldSize = 0;
            }
            QByteArray plain;
            if (oldSize == 0 && placeholder)
                plain.append(formatRecord(*placeholder));
            for (const Record& record : records)
                plain.append(formatRecord(record));
            sealing::SealedShape shape;
            const Status appended = sealing::appendFrame(fd, oldSize, path, plain, *how.key, &shape);
            ::close(fd);
            if (!appended.ok()) {
                if (created)
                    ::unlink(native.constData());
                return appended;
            }
            sealing::recordSealed(path, shape);
            return created ? syncFolder(folderOf(path)) : Status::success();
        }
        // A plain file in a protected folder was not written by its owner:
        // nothing is added to it, and it is never sealed as if it were.
        ::close(fd);
        return Status::failure(sealing::plainRefusal(path, oldSize));
    }
    QByteArray bytes;
    if (oldSize == 0) {
        if (placeholder)
            bytes.append(formatRecord(*placeholder));
    } else {
        // Close off a last line that was cut short, so the new record is
        // not glued onto it.
        char last = 0;
        if (::pread(fd, &last, 1, oldSize - 1) != 1)
            return fail(u"read"_s, -1);
        if (last != '\n' && last != '\r')
            bytes.append("\r\n");
        // Plain lines after sealed ones could never be read.
        char first = 0;
        if (::pread(fd, &first, 1, 0) == 1 && first == '\0') {
            ::close(fd);
            return Status::failure(u"%1 is sealed, but no key for it is at hand: nothing was added to it."_s.arg(name));
        }
    }
    for (const Record& record : records)
        bytes.append(formatRecord(record));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), oldSize + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return fail(u"write"_s, oldSize);
        }
        done += n;
    }
    if (::fdatasync(fd) != 0)
        return fail(u"write"_s, oldSize);
    if (::close(fd) != 0) {
        const QString why = systemError();
        return Status::failure(u"Cannot write %1: %2"_s.arg(name, why));
    }
    // A file made just now is kept only once its folder entry is on disk.
    return created ? syncFolder(folderOf(path)) : Status::success();
}

Status rewriteRecords(const QString& dataPath, const QString& tempPath, const QList<Record>& records)
{
    return replaceThroughTemp(dataPath, tempPath,
                              [&records](QIODevice& device) { return writeRecords(device, records); });
}

void removeLeftover(const QString& tempPath)
{
    (void)::unlink(QFile::encodeName(tempPath).constData());
}

Status lockForChange(FolderLock& lock, const QString& dataPath, const QString& tempPath)
{
    Status locked = lock.acquire(folderOf(dataPath));
    if (locked.ok())
        removeLeftover(tempPath);
    return locked;
}

Status overwriteFile(const QString& path, const QByteArray& content)
{
    return replaceThroughTemp(path, path + u".tmp"_s, [&content](QIODevice& device) {
        ChunkWriter out(device);
        if (!out.writeRaw(content.constData(), content.size()) || !out.flush())
            return out.failure();
        return Status::success();
    });
}

QList<qsizetype> RecordChange::unchanged(qsizetype count)
{
    QList<qsizetype> map(count);
    std::iota(map.begin(), map.end(), qsizetype(0));
    return map;
}

void removeRecordFile(const QString& path)
{
    (void)::unlink(QFile::encodeName(path).constData());
    sealing::adoptFile(path);
}

void cutRecordFile(const QString& path, qint64 size)
{
    (void)::truncate(QFile::encodeName(path).constData(), off_t(size));
    sealing::adoptFile(path);
}

bool isPlaceholder(const Record& record, int markerIndex)
{
    return markerIndex < record.size() && record.at(markerIndex).text == kDummy;
}

} // namespace zarn
