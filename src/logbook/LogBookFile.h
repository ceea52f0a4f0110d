#pragma once

#include "store/RecordFile.h"
#include "store/Status.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zarn {

// One entry of the log book.
struct LogEntry
{
    QString title;         // plain date and time, "mm-dd-yyyy hh:mm:ss"
    QString text;          // deciphered; line breaks as stored (CR LF)
    qsizetype record = -1; // index among the file's readable records
};

struct [[nodiscard]] LogListing
{
    QList<LogEntry> entries; // in file order, placeholders left out, texts empty
    QString error;           // set when an existing file could not be read
};

// The log book's file "logbook.dat" and its rules: entries are only ever
// added; each record holds the plain title and the enciphered text; the
// placeholder is marked in its second field. Titles need not be unique.
// Needs no widgets; the file is read anew for every operation, and an append
// holds the folder's lock from its read to its write.
class LogBookFile
{
public:
    // Turns a plain text into its stored field (the form passes the
    // process's cipher, which may warn about folded characters).
    using Encipher = std::function<QByteArray(const QString&)>;

    static constexpr int kFieldCount = 2;
    static constexpr int kMarkerField = 1;

    explicit LogBookFile(QString dataPath);

    // Used only to repair a damaged file: "logbook.tmp" beside it.
    QString tempPath() const;

    static Record placeholder();

    // The title of an entry begun at `moment`: the date and the time, one
    // blank between them (19 characters).
    static QString entryTitle(const QDateTime& moment);

    // The titles of all entries, oldest first.
    LogListing list() const;

    // The entry that the list item built from record `record` stands for.
    // Should the file have changed since the list was filled, the last entry
    // titled `title` is taken instead; nullopt when there is none.
    Found<LogEntry> entry(qsizetype record, const QString& title) const;

    // Adds an entry at the end; an empty text is an entry too. A missing or
    // empty file gets its placeholder first; a damaged file is written back
    // whole (every readable record, the placeholder, the new entry). On
    // failure the file is as it was.
    [[nodiscard]] Status append(const QString& title, const QString& text, const Encipher& encipher) const;

    // Asked, in file order, for every entry of a sound file before an entry
    // is added to its end: its record index and its stored title.
    using EntrySeen = std::function<void(qsizetype record, QByteArrayView title)>;

    // append(), telling `seen` of the entries the file held. When the new
    // entry simply went on the end of a sound file, `addedAt` (if given)
    // receives its record index; otherwise (a missing, empty or damaged
    // file, or a failure) it is set to -1 and `seen` may not have heard of
    // every entry.
    Status append(const QString& title, const QString& text, const Encipher& encipher,
                  const EntrySeen& seen, qsizetype* addedAt) const;

private:
    QString m_dataPath;
};

} // namespace zarn
