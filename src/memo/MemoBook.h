#pragma once

#include "store/Bin.h"
#include "store/RecordFile.h"
#include "store/Status.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zarn {

// One memo as the memo pad shows it.
struct MemoEntry
{
    QString subject;       // deciphered
    QString text;          // deciphered; line breaks as stored (CR LF)
    qsizetype record = -1; // index among the file's readable records
};

struct [[nodiscard]] MemoListing
{
    QList<MemoEntry> memos; // in file order, placeholders left out, texts empty
    QString error;          // set when an existing file could not be read
};

// The memo pad's file "memo.dat" and its rules: two enciphered fields per
// memo (subject, text), the subject the only key (compared exactly, letter
// case included), a placeholder record "dummy","dummy", and changes through
// the temporary file "memo.tmp". Needs no widgets; the file is read anew for
// every operation, and every change holds the folder's lock from its read to
// its write.
class MemoBook
{
public:
    // Turns a plain text into its stored field (the form passes the
    // process's cipher, which may warn about folded characters).
    using Encipher = std::function<QByteArray(const QString&)>;

    static constexpr int kFieldCount = 2;

    explicit MemoBook(QString dataPath);

    // "memo.tmp" beside the data file.
    const QString& tempPath() const { return m_tempPath; }

    static Record placeholder();

    // The subjects of all memos.
    MemoListing list() const;

    // The memo that the list item built from record `record` stands for.
    // Should the file have changed since the list was filled, the first memo
    // with `subject` is taken instead; nullopt when there is none.
    Found<MemoEntry> memo(qsizetype record, const QString& subject) const;

    enum class Outcome {
        Added,
        Replaced,
        EmptySubject,      // nothing to save
        ForbiddenInText,   // the text holds a quote followed by a comma
        ForbiddenInSubject,
        Exists,            // a memo has this subject and it may not be replaced
        Failed,            // the file could not be read; see `status`
    };
    // `status` fails when the file could not be read or written; the file
    // is then as it was.
    struct SaveResult
    {
        Outcome outcome;
        Status status = Status::success();
        RecordChange change = {}; // after a save that was written
        QString binId = {};       // the bin entry of the replaced memos
    };
    struct RemoveResult
    {
        Status status = Status::success();
        RecordChange change = {}; // after a delete that was written
        QString binId = {};       // the bin entry of the deleted memos
    };

    // Saves a memo: the text is checked before the subject; every memo with
    // this subject is replaced in its place (the rewritten file holds no
    // placeholder), or else the memo is added at the end. `encipher` is
    // called for the subject, then for the text, and only when the memo is
    // written. Replaced memos go to the bin; with Overwrite::Refused nothing
    // is replaced and an existing subject gives Outcome::Exists.
    SaveResult save(const QString& subject, const QString& text, const Encipher& encipher,
                    Overwrite overwrite = Overwrite::Allowed) const;

    // Deletes every memo with `subject` (they go to the bin); the rewritten
    // file starts with exactly one placeholder record.
    RemoveResult remove(const QString& subject) const;

    // Puts a memo kept in the bin back, as save() would save it.
    SaveResult restore(const BinItem& item, const Encipher& encipher, Overwrite overwrite) const;
    // How the bin view names a memo kept in the bin: its subject.
    static QString binLabel(const BinItem& item);

    // The two characters a memo may not hold: a double quote directly
    // followed by a comma.
    static bool holdsForbiddenSequence(const QString& text);

private:
    QString m_dataPath;
    QString m_tempPath;
};

} // namespace zarn
