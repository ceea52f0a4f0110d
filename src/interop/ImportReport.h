#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zarn {

// What a file held that Zarn cannot keep, counted per kind so the report
// can say it in one line ("12 contacts had more than one phone number; the
// first was kept") instead of dropping it in silence.
class Losses
{
public:
    // `one` and `many` are the line for a count of one and for more, with
    // %1 for the count.
    void add(const QString& one, const QString& many, int count = 1);
    // "%1 <noun> had <what>": the usual form.
    void addHad(const QString& nounOne, const QString& nounMany, const QString& what, int count = 1);
    void merge(const Losses& other);

    bool isEmpty() const { return m_kinds.isEmpty(); }
    // One line per kind, in the order the kinds were first met.
    QStringList lines() const;
    // The count of the kind whose many-form is `many` (0 when none).
    int count(const QString& many) const;

private:
    struct Kind
    {
        QString one;
        QString many;
        int count = 0;
    };
    QList<Kind> m_kinds;
};

// What an import did. An import either writes everything it reports or
// nothing at all.
struct ImportReport
{
    int added = 0;      // new records, those added under a new name included
    int addedAsNew = 0; // of `added`: added beside a record of the same name, under a new name
    int replaced = 0;   // records replaced after the user said so
    int skipped = 0;    // records not imported (a conflict answered "skip", or unstorable)
    int unchanged = 0;  // records already stored exactly so
    QStringList losses; // lines of what could not be kept
    QString binId;      // the bin entry that keeps the replaced records (empty: none replaced)

    // "Added 12 contacts, replaced 1, skipped 0, already there 3." and the
    // losses, one line each.
    QStringList lines(const QString& nounOne, const QString& nounMany) const;
};

// An import's outcome: a report, or an error that says what is wrong and
// where (the line of the file), never both. After an error nothing was
// written.
struct [[nodiscard]] ImportOutcome
{
    std::optional<ImportReport> report;
    QString error;

    bool ok() const { return report.has_value(); }
    static ImportOutcome success(ImportReport r) { return {std::move(r), QString()}; }
    static ImportOutcome failure(const QString& message) { return {std::nullopt, message}; }
};

// A record of the file whose name (its key) is already in the book, or
// came earlier in the same file.
struct ImportConflict
{
    QString key;        // the name or subject both share
    QString existing;   // a one-line description of the stored record
    QString incoming;   // a one-line description of the record in the file
    int line = 0;       // where the file's record begins (0: not known)
    bool inFile = false; // the earlier record is one of the file's own
};

enum class ConflictChoice {
    Replace,     // this one
    ReplaceAll,  // this one and every later conflict
    AddAsNew,    // add beside the stored one, under a new name ("Name (2)")
    AddAllAsNew,
    Skip,
    SkipAll,
    Cancel,      // the import ends and writes nothing
};

// How an import treats a record whose name is already stored. Nothing is
// ever replaced without the caller having chosen so.
enum class ConflictPolicy { Ask, Replace, AddAsNew, Skip };

using ConflictQuestion = std::function<ConflictChoice(const ImportConflict&)>;

// Told how far a long import or export is (`done` of `total` steps);
// returning false cancels it, and nothing is written.
using Progress = std::function<bool(qint64 done, qint64 total)>;

struct ImportOptions
{
    ConflictPolicy policy = ConflictPolicy::Ask;
    ConflictQuestion ask;  // asked under ConflictPolicy::Ask; without it, a conflict fails the import
    Progress progress;
};

} // namespace zarn
