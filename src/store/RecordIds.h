#pragma once

#include "store/RecordFile.h"
#include "store/Status.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <string>
#include <unordered_map>
#include <vector>

namespace zarn {

class RecordIdIndex;

// The stable identities (UIDs) of a book's records, kept in a file beside
// the book ("addressid.dat" beside "address.dat", "todoid.dat" beside
// "todo.dat"), so the book itself keeps its fields and every reader of it,
// old or new, reads every record. A UID stays with its record through
// edits and renames; sync, export and import match records by it.
//
// An entry names its record by two stored texts of it, exactly as the
// book stores them (a contact's enciphered first and last name; a task's
// enciphered subject and the fingerprint of its stored text). Every save
// enciphers afresh, so the pair names one saved version of one record: an
// entry whose record is gone matches nothing, is ignored, and is left out
// at this file's next write. The UID itself is stored enciphered like the
// book's texts. One line per entry, written through the record files'
// rules with a placeholder; damaged lines are skipped.
class RecordIds
{
public:
    static constexpr int kFieldCount = 3;

    struct Entry
    {
        QByteArray first;     // the record's first stored text
        QByteArray second;    // its second stored text (or the fingerprint)
        QByteArray storedUid; // the UID, enciphered
    };

    struct [[nodiscard]] Read
    {
        std::vector<Entry> entries; // in file order
        bool missing = false;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // The file beside `bookPath` named `fileName`.
    RecordIds(const QString& bookPath, const QString& fileName);
    static RecordIds ofAddressBook(const QString& addressPath);
    static RecordIds ofToDoList(const QString& todoPath);

    const QString& path() const { return m_path; }
    QString tempPath() const;

    Read read() const;
    // Writes `entries` whole (the caller holds the folder's lock).
    Status write(const std::vector<Entry>& entries) const;
    // Appends entries (the caller holds the folder's lock).
    Status append(const std::vector<Entry>& entries) const;
    // Adds `added` (written before the records they name) and leaves out
    // the entries of `ids` whose record is not among `live` (the stored
    // texts of every record the book holds now): an append while none is
    // left out, else a rewrite. The caller holds the folder's lock.
    Status add(const RecordIdIndex& ids, const std::vector<std::pair<QByteArrayView, QByteArrayView>>& live,
               const std::vector<Entry>& added) const;

private:
    QString m_path;
};

// The entries of an identity file, found by the stored texts of their
// record. The later of two entries for one record counts.
class RecordIdIndex
{
public:
    RecordIdIndex() = default;
    explicit RecordIdIndex(std::vector<RecordIds::Entry> entries);

    bool isEmpty() const { return m_entries.empty(); }
    // The UID of the record with these stored texts; empty when none.
    QString uidOf(QByteArrayView first, QByteArrayView second) const;
    const std::vector<RecordIds::Entry>& entries() const { return m_entries; }
    // The entries whose record is among `live` (pairs of stored texts),
    // each once, the later of two for one record kept.
    std::vector<RecordIds::Entry> liveEntries(const std::vector<std::pair<QByteArrayView, QByteArrayView>>& live) const;

private:
    static std::string keyOf(QByteArrayView first, QByteArrayView second);
    std::vector<RecordIds::Entry> m_entries;
    std::unordered_map<std::string, size_t> m_byKey;
};

// Reads the identity file of a book for its records' UIDs: an index that is
// empty when the file is missing; `error` tells when it could not be read.
RecordIdIndex loadRecordIds(const RecordIds& file, QString* error = nullptr);

// A fresh UID ("zarn-" and a random UUID).
QString newRecordUid();

} // namespace zarn
