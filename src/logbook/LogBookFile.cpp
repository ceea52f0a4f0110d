#include "logbook/LogBookFile.h"

#include "platform/Ansi.h"
#include "platform/Clock.h"
#include "store/FieldCipher.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

bool isEntry(const Record& r)
{
    return !isPlaceholder(r, LogBookFile::kMarkerField);
}

} // namespace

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
    const ReadResult read = readRecords(m_dataPath, kFieldCount);
    LogListing listing;
    listing.error = read.error;
    listing.entries.reserve(read.records.size());
    for (qsizetype i = 0; i < read.records.size(); ++i) {
        const Record& r = read.records.at(i);
        if (isEntry(r))
            listing.entries.append({fromAnsi(r.at(0).text), QString(), i});
    }
    return listing;
}

std::optional<LogEntry> LogBookFile::entry(qsizetype record, const QString& title) const
{
    const ReadResult read = readRecords(m_dataPath, kFieldCount);
    auto matches = [&read, &title](qsizetype i) {
        const Record& r = read.records.at(i);
        return isEntry(r) && fromAnsi(r.at(0).text) == title;
    };
    qsizetype found = -1;
    if (record >= 0 && record < read.records.size() && matches(record)) {
        found = record;
    } else {
        for (qsizetype i = read.records.size() - 1; i >= 0 && found < 0; --i)
            if (matches(i))
                found = i;
    }
    if (found < 0)
        return std::nullopt;
    const Record& r = read.records.at(found);
    return LogEntry{fromAnsi(r.at(0).text), fromAnsi(decipher(r.at(1).text)), found};
}

Status LogBookFile::append(const QString& title, const QString& text, const Encipher& encipher) const
{
    ReadResult read = readRecords(m_dataPath, kFieldCount);
    if (!read.ok())
        return Status::failure(read.error);
    // The title is made by the program from the clock, so it never holds a
    // double quote.
    const Record entry{Field::quotedText(toAnsi(title)), Field::quotedText(encipher(text))};

    if (read.damagedLines > 0 || (!read.missing && read.records.isEmpty())) {
        if (std::none_of(read.records.cbegin(), read.records.cend(),
                         [](const Record& r) { return isPlaceholder(r, kMarkerField); }))
            read.records.prepend(placeholder());
        read.records.append(entry);
        return rewriteRecords(m_dataPath, tempPath(), read.records);
    }
    const Record dummy = placeholder();
    return appendRecord(m_dataPath, entry, &dummy);
}

} // namespace zarn
