#pragma once

#include "store/RecordFile.h"
#include "store/Status.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace zarn {

// What a bin entry held before it went there.
enum class BinKind
{
    Memo,
    Contact,
    Task,
    LogEntry, // only ever an unsaved one: the log book deletes nothing
};

// One record kept in the bin: the record exactly as its file stored it.
struct BinItem
{
    QString id;           // shared by the records one delete or replace kept
    BinKind kind = BinKind::Memo;
    bool replaced = false; // replaced by a save, else deleted
    bool unsaved = false;  // an edit never saved, kept when its form was closed unasked
    QDateTime when;        // local time of the delete or replace
    Record fields;         // the stored fields: 2 for a memo, 10 for a contact, 3 for a task and its 5 facts
};

struct [[nodiscard]] BinListing
{
    QList<BinItem> items; // newest first
    QString error;        // set when an existing file could not be read
    bool ok() const { return error.isEmpty(); }
};

// A user's bin, "bin.dat" in the user's folder: every memo, contact and
// task that a delete or a replace took out of its file, kept as it was
// stored (still enciphered), so it can be put back. A record file like the
// others: one line per record, written with the same rules, damaged lines
// skipped. Each line holds the entry's id, its kind, whether it was
// replaced or deleted, when, and the record's fields (unused ones empty).
//
// The books keep their records here under their folder's lock, before
// their own rewrite, with one append; a crash between the two leaves a
// record in both places, never in neither.
class Bin
{
public:
    static constexpr int kFieldCount = 14;
    // What the bin keeps at least: the newest 500 entries, and every entry
    // of the last 90 days.
    static constexpr qsizetype kKeptEntries = 500;
    static constexpr int kKeptDays = 90;

    // The bin of the user whose folder is `folder`.
    explicit Bin(QString folder);
    // The bin beside a book's data file.
    static Bin besideFile(const QString& dataPath);

    QString path() const;
    QString tempPath() const;

    // A fresh id for the records one change keeps.
    static QString newId();

    // Appends `records` (a book's stored records of `kind`) in one write.
    // The caller holds the folder's lock. Nothing to keep is no write.
    [[nodiscard]] Status keep(BinKind kind, bool replaced, const QList<Record>& records, const QString& id,
                              const QDateTime& when = QDateTime::currentDateTime()) const;

    // Keeps an edit that was never saved, whose form was closed unasked (the
    // idle sign-out): `record` as its book would store it. Takes the
    // folder's lock itself.
    [[nodiscard]] Status keepUnsaved(BinKind kind, const Record& record, const QDateTime& when) const;

    // What the bin held before a book kept its records: a book whose own
    // rewrite then fails takes them out again with takeBack(), so the bin
    // holds nothing that is still in its file.
    qint64 size() const;
    void takeBack(qint64 sizeBefore) const;

    // Every entry, newest first; `kind` filters when given.
    BinListing list() const;
    BinListing list(BinKind kind) const;

    // Takes the entries with `id` out of the bin.
    [[nodiscard]] Status remove(const QString& id) const;
    // Takes one entry out (the first line that holds it).
    [[nodiscard]] Status remove(const BinItem& item) const;
    // Takes every entry out.
    [[nodiscard]] Status empty() const;
    // Drops the entries that are beyond the newest kKeptEntries and older
    // than kKeptDays at `now`.
    [[nodiscard]] Status prune(const QDateTime& now = QDateTime::currentDateTime()) const;

    // The number of fields a record of `kind` has.
    static int fieldCount(BinKind kind);

private:
    Status rewriteWithout(const std::function<bool(qsizetype index, const FieldView* fields)>& drop) const;

    QString m_folder;
};

// A book's change keeps what it takes out in the bin before it rewrites
// its file, and takes it out of the bin again unless the rewrite is
// written: the bin holds nothing that its file still holds. The book holds
// the folder's lock throughout.
class BinKeeping
{
    Q_DISABLE_COPY_MOVE(BinKeeping)

public:
    explicit BinKeeping(const QString& dataPath) : m_bin(Bin::besideFile(dataPath)) {}
    ~BinKeeping();

    // Keeps `records` under a fresh id, written to `id`; nothing to keep
    // leaves `id` empty.
    [[nodiscard]] Status keep(BinKind kind, bool replaced, const QList<Record>& records, QString& id);
    // The change's own write: kept for good when it succeeded.
    void settle(const Status& written);

private:
    Bin m_bin;
    qint64 m_sizeBefore = -1;
    bool m_pending = false;
};

} // namespace zarn
