#include "logbook/LogBookFile.h"

#include "platform/Ansi.h"
#include "platform/Clock.h"
#include "store/FieldCipher.h"
#include "store/FolderLock.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

LogBookFile::LogBookFile(QString dataPath)
    : m_dataPath(std::move(dataPath))
{
}

QString LogBookFile::tempPath() const
{
    return QFileInfo(m_dataPath).absolutePath() + u"/logbook.tmp"_s;
}

Record LogBookFile::placeholder()
{
    return {Field::quotedText(kDummy), Field::quotedText(kDummy)};
}

QString LogBookFile::entryTitle(const QDateTime& moment)
{
    return Clock::dateText(moment) + u' ' + Clock::timeText(moment);
}

LogListing LogBookFile::list() const
{
    // Only the titles are needed: they are taken from views into the
    // file's bytes.
    LogListing listing;
    const ReadResult read = scanRecords(m_dataPath, kFieldCount, [&listing](qsizetype i, const FieldView* r) {
        if (r[kMarkerField].text != QByteArrayView(kDummy))
            listing.entries.append({fromAnsi(r[0].text), QString(), i});
    });
    listing.error = read.error;
    return listing;
}

Found<LogEntry> LogBookFile::entry(qsizetype record, const QString& title) const
{
    // One pass over views into the file: only the entry shown is deciphered.
    std::optional<LogEntry> exact;
    std::optional<LogEntry> last;
    const ReadResult read = scanRecords(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (exact || r[kMarkerField].text == QByteArrayView(kDummy) || fromAnsi(r[0].text) != title)
            return;
        LogEntry e{fromAnsi(r[0].text), decipherText(r[1].text), i};
        if (i == record)
            exact = std::move(e);
        else
            last = std::move(e);
    });
    return {exact ? exact : last, read.error};
}

Status LogBookFile::append(const QString& title, const QString& text, const Encipher& encipher) const
{
    return append(title, text, encipher, {}, nullptr);
}

Status LogBookFile::append(const QString& title, const QString& text, const Encipher& encipher,
                           const EntrySeen& seen, qsizetype* addedAt) const
{
    if (addedAt)
        *addedAt = -1;
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, tempPath()); !locked.ok())
        return locked;
    // A sound file only needs to be checked, not copied: its records are
    // read only when the file has to be written back whole.
    qsizetype records = 0;
    const ReadResult scan = scanRecords(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        ++records;
        if (seen && r[kMarkerField].text != QByteArrayView(kDummy))
            seen(i, r[0].text);
    });
    if (!scan.ok())
        return Status::failure(scan.error);
    // The title is made by the program from the clock, so it never holds a
    // double quote.
    const Record entry{Field::quotedText(toAnsi(title)), Field::quotedText(encipher(text))};

    if (scan.damagedLines > 0 || (!scan.missing && records == 0)) {
        ReadResult read = readRecords(m_dataPath, kFieldCount);
        if (!read.ok())
            return Status::failure(read.error);
        if (std::none_of(read.records.cbegin(), read.records.cend(),
                         [](const Record& r) { return isPlaceholder(r, kMarkerField); }))
            read.records.prepend(placeholder());
        read.records.append(entry);
        return rewriteRecords(m_dataPath, tempPath(), read.records);
    }
    const Record dummy = placeholder();
    const Status appended = appendRecord(m_dataPath, entry, &dummy);
    if (appended.ok() && addedAt && !scan.missing)
        *addedAt = records;
    return appended;
}

} // namespace zarn
