/*
 * Keeps deleted, replaced and unsaved records in a bin file in a user's folder so they can be put
 * back. Each line holds fourteen fields: the entry's id, its kind name, "replaced", "deleted" or
 * "unsaved", the time to the second, then the record's fields padded with empty ones to ten. keep
 * appends under the caller's lock, while keepUnsaved and every rewrite take the lock themselves.
 * list reads entries back newest first, and remove, empty and prune drop lines through
 * rewriteWithout. BinKeeping notes the size before a keep, so a book write that fails can undo it.
 */
#include "store/Bin.h"

#include "store/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Seconds only, so entries written in the same second have equal times when listed.
constexpr char kWhenFormat[] = "yyyy-MM-dd HH:mm:ss";

QByteArray kindName(BinKind kind)
{
    switch (kind) {
    case BinKind::Memo: return "memo";
    case BinKind::Contact: return "contact";
    case BinKind::Task: return "task";
    case BinKind::LogEntry: return "logentry";
    }
    return {};
}

// The inverse of kindName. A name it does not know makes list() skip the line.
std::optional<BinKind> kindOf(QByteArrayView name)
{
    for (BinKind k : {BinKind::Memo, BinKind::Contact, BinKind::Task, BinKind::LogEntry})
        if (name == kindName(k))
            return k;
    return std::nullopt;
}

} // namespace

Bin::Bin(QString folder)
    : m_folder(std::move(folder))
{
}

Bin Bin::besideFile(const QString& dataPath)
{
    return Bin(QFileInfo(dataPath).absolutePath());
}

QString Bin::path() const
{
    return m_folder + u"/bin.dat"_s;
}

QString Bin::tempPath() const
{
    return m_folder + u"/bin.tmp"_s;
}

// No kind exceeds the ten record slots a line has after its four leading fields.
int Bin::fieldCount(BinKind kind)
{
    switch (kind) {
    case BinKind::Memo: return 2;
    case BinKind::Contact: return 10;
    // A task's three fields, then its due date, due time, done, completion
    // and the due moment reminded of (empty in entries of older programs).
    case BinKind::Task: return 8;
    case BinKind::LogEntry: return 2; // its title, its text
    }
    return 0;
}

// UTC to the millisecond, then a random 32-bit number in base 36. Two changes in the same
// millisecond differ unless the random parts collide.
QString Bin::newId()
{
    return QDateTime::currentDateTimeUtc().toString(u"yyyyMMddHHmmsszzz"_s) + u'-'
           + QString::number(QRandomGenerator::global()->generate(), 36);
}

// Every record of one change shares the id and time, which is how remove(id) takes them out
// together. A record's fields beyond the tenth are not written, and fewer are padded with empty
// fields.
Status Bin::keep(BinKind kind, bool replaced, const QList<Record>& records, const QString& id,
                 const QDateTime& when) const
{
    if (records.isEmpty())
        return Status::success();
    QList<Record> lines;
    lines.reserve(records.size());
    for (const Record& record : records) {
        Record line{Field::quotedText(id.toLatin1()), Field::quotedText(kindName(kind)),
                    Field::quotedText(replaced ? "replaced" : "deleted"),
                    Field::quotedText(when.toString(QLatin1StringView(kWhenFormat)).toLatin1())};
        for (int i = 0; i < kFieldCount - 4; ++i)
            line.append(Field::quotedText(i < record.size() ? record.at(i).text : QByteArray()));
        lines.append(std::move(line));
    }
    return appendRecords(path(), lines);
}

Status Bin::keepUnsaved(BinKind kind, const Record& record, const QDateTime& when) const
{
    FolderLock lock;
    if (Status locked = lockForChange(lock, path(), tempPath()); !locked.ok())
        return locked;
    // Each unsaved edit gets an id of its own.
    Record line{Field::quotedText(newId().toLatin1()), Field::quotedText(kindName(kind)), Field::quotedText("unsaved"),
                Field::quotedText(when.toString(QLatin1StringView(kWhenFormat)).toLatin1())};
    for (int i = 0; i < kFieldCount - 4; ++i)
        line.append(Field::quotedText(i < record.size() ? record.at(i).text : QByteArray()));
    return appendRecord(path(), line);
}

// -1 tells a missing file from an empty one, so takeBack can remove a bin that the change created.
qint64 Bin::size() const
{
    const QFileInfo info(path());
    return info.exists() ? info.size() : -1;
}

void Bin::takeBack(qint64 sizeBefore) const
{
    // A bin this change made goes again; an older one is cut back to what
    // it held (under the book's lock nobody wrote after it).
    // Never grown: a sealed append may have dropped a frame a crash had cut
    // short, which leaves the file shorter than before.
    if (sizeBefore < 0)
        removeRecordFile(path());
    else if (size() > sizeBefore)
        cutRecordFile(path(), sizeBefore);
}

BinListing Bin::list() const
{
    BinListing out;
    // r[0] is the id, r[1] the kind, r[2] the state and r[3] the time; the record's fields follow
    // from r[4], and only fieldCount(kind) of them are kept. Any state other than "replaced" or
    // "unsaved" reads as deleted.
    const ReadResult read = scanRecords(path(), kFieldCount, [&](qsizetype, const FieldView* r) {
        const std::optional<BinKind> kind = kindOf(r[1].text);
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(r[3].text), QLatin1StringView(kWhenFormat));
        // A line this program did not write is of no use to a restore.
        if (!kind || !when.isValid())
            return;
        BinItem item{QString::fromLatin1(r[0].text), *kind, r[2].text == QByteArrayView("replaced"),
                     r[2].text == QByteArrayView("unsaved"), when, {}};
        for (int i = 0; i < fieldCount(*kind); ++i)
            item.fields.append(Field::quotedText(r[4 + i].text.toByteArray()));
        out.items.append(std::move(item));
    });
    out.error = read.error;
    // Newest first; the file is in the order the entries came.
    std::reverse(out.items.begin(), out.items.end());
    std::stable_sort(out.items.begin(), out.items.end(),
                     [](const BinItem& a, const BinItem& b) { return a.when > b.when; });
    return out;
}

BinListing Bin::list(BinKind kind) const
{
    BinListing all = list();
    all.items.removeIf([kind](const BinItem& item) { return item.kind != kind; });
    return all;
}

Status Bin::rewriteWithout(const std::function<bool(qsizetype, const FieldView*)>& drop) const
{
    FolderLock lock;
    if (Status locked = lockForChange(lock, path(), tempPath()); !locked.ok())
        return locked;
    // A missing bin counts as done, and nothing is written.
    if (!QFileInfo::exists(path()))
        return Status::success();
    QByteArray bytes;
    const ReadResult read = readFileBytes(path(), bytes);
    if (!read.ok())
        return Status::failure(read.error);
    return editRecords(path(), tempPath(), bytes, kFieldCount, [&](qsizetype i, const FieldView* r) {
               return drop(i, r) ? RecordEdit::drop() : RecordEdit::keep();
           }).status;
}

Status Bin::remove(const QString& id) const
{
    const QByteArray stored = id.toLatin1();
    return rewriteWithout([&](qsizetype, const FieldView* r) { return r[0].text == QByteArrayView(stored); });
}

// `taken` limits the drop to one line, even when identical copies were kept, so the others stay.
Status Bin::remove(const BinItem& item) const
{
    const QByteArray stored = item.id.toLatin1();
    bool taken = false;
    return rewriteWithout([&](qsizetype, const FieldView* r) {
        if (taken || r[0].text != QByteArrayView(stored))
            return false;
        for (qsizetype i = 0; i < item.fields.size(); ++i)
            if (r[4 + i].text != QByteArrayView(item.fields.at(i).text))
                return false;
        taken = true;
        return true;
    });
}

Status Bin::empty() const
{
    return rewriteWithout([](qsizetype, const FieldView*) { return true; });
}

// Example: with 600 entries whose 500th newest is 30 days old, cut is the 90-day limit, and only
// entries older than that go. If the 500th newest is 200 days old, cut is its time, and only
// entries older than it go. Lines whose time does not parse stay, as list() never counted them.
Status Bin::prune(const QDateTime& now) const
{
    // Cheap when nothing would go: the count and the oldest date decide.
    const BinListing all = list();
    if (!all.ok())
        return Status::failure(all.error);
    if (all.items.size() <= kKeptEntries)
        return Status::success();
    const QDateTime limit = now.addDays(-kKeptDays);
    // Entries newer than the limit stay, and so do the newest kKeptEntries.
    const QDateTime cut = std::min(limit, all.items.at(kKeptEntries - 1).when);
    if (all.items.last().when >= cut)
        return Status::success();
    return rewriteWithout([&](qsizetype, const FieldView* r) {
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(r[3].text), QLatin1StringView(kWhenFormat));
        return when.isValid() && when < cut;
    });
}

// A keep that no successful settle followed is taken out of the bin again when the keeping ends,
// including after an early return.
BinKeeping::~BinKeeping()
{
    if (m_pending)
        m_bin.takeBack(m_sizeBefore);
}

Status BinKeeping::keep(BinKind kind, bool replaced, const QList<Record>& records, QString& id)
{
    if (records.isEmpty())
        return Status::success();
    id = Bin::newId();
    // Read before the append, so takeBack cuts back to exactly this point, or removes a bin this
    // keep created.
    m_sizeBefore = m_bin.size();
    Status kept = m_bin.keep(kind, replaced, records, id);
    // Only a write that succeeded is pending; a failed one leaves nothing to take back.
    m_pending = kept.ok();
    if (!kept.ok())
        id.clear();
    return kept;
}

// A failed write leaves the keep pending, so the destructor takes it out of the bin.
void BinKeeping::settle(const Status& written)
{
    if (written.ok())
        m_pending = false;
}

} // namespace zarn
