#pragma once

#include "store/Bin.h"
#include "store/RecordFile.h"
#include "store/Status.h"
#include "todo/TodoTasks.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>
#include <optional>

namespace zarn {

// The priority box's text as a number: the number the text starts with.
// Spaces, tabs and line feeds are skipped wherever they stand; then an
// optional sign, digits, one decimal point and an exponent (E or D) are
// taken as far as they form a number, or, after "&H" / "&O", a hexadecimal
// or octal whole number. The parse stops at the first character that cannot
// continue the number; no leading number gives 0. A number too large for a
// double (or a hexadecimal/octal number beyond 64 bits) gives an infinity.
double parsePriority(QStringView text);

// True when `priority` can be stored and read back: finite, and not so
// close to the largest double that its 15-digit form would round beyond it.
bool isStorablePriority(double priority);

// The stored form of a finite priority: plain decimal, "-" when negative,
// no point for a whole number, "0.5" for a fraction below one, at most 15
// significant digits and never an exponent ("100000000000000000000").
QByteArray priorityField(double priority);

// The priority as the list and the priority box show it: the stored form
// with one leading space when the number is not negative (" 1", "-2").
QString priorityText(double priority);

// The number a stored third field stands for (a non-number counts as 0).
double storedPriority(const Field& field);

// "(" + priority as text + ") " + subject.
QString entryText(const TodoTask& task);

// The console's reminders: every task as "subject:" CR LF "text" CR LF CR LF,
// those of priority 1 apart from the others, each part in file order. A
// subject or text of more than 4,000 characters is shown by its start and
// "…" (the to-do list shows it whole).
struct [[nodiscard]] Reminders
{
    QString priorityOne;
    QString other;
    QString error; // set when an existing file could not be read
};

// The to-do list's file and its rules: one record per task (subject and
// text enciphered, the priority a bare number), keyed by the subject
// compared case-sensitively, a placeholder record kept through every
// rewrite, and a rewrite through "todotemp" beside the data file. Every
// change holds the folder's lock from its read to its write. Needs no
// widgets.
class ToDoBook
{
public:
    // Turns a plain text into its stored field (the form passes the
    // process's cipher, which may warn about folded characters).
    using Encipher = std::function<QByteArray(const QString&)>;

    static constexpr int kFieldCount = 3;

    explicit ToDoBook(QString dataPath);

    const QString& dataPath() const { return m_dataPath; }
    // "todotemp" in the data file's folder.
    QString tempPath() const;

    // The placeholder written into a missing or empty file.
    static Record placeholder();

    // The tasks in file order, placeholder and damaged lines left out; a
    // missing, empty or unreadable file gives no tasks. A priority field
    // that does not read as a finite number counts as 0.
    TodoTasks read() const;

    // The tasks as read() gives them, but with their texts left empty: what
    // the list shows.
    TodoTasks listing() const;

    // The task at record index `record` (as read() numbers them), read anew
    // with its text; nullopt when that record is no task.
    Found<TodoTask> task(qsizetype record) const;

    // The reminders, deciphered straight from the file's bytes.
    Reminders reminders() const;

    // A save or a delete: whether it was written and, when it was, where
    // every record went and the list rows of the tasks written anew (their
    // entryText() as the list shows it), for a list of the old file.
    struct Result
    {
        Status status = Status::success();
        RecordChange change = {};
        bool exists = false; // a refused overwrite: nothing was written
        QString binId = {};  // the bin entry of the replaced or deleted tasks
    };

    // Saves a task: every record with this subject is replaced in place,
    // or, when there is none, the task is appended (an empty or damaged file,
    // or one without its placeholder, is written back whole with the
    // placeholder put back). `priority` must be storable. `encipher` is
    // called for the subject, then for the text. Replaced tasks go to the
    // bin; with Overwrite::Refused an existing subject writes nothing and
    // sets `exists`.
    Result save(const QString& subject, const QString& text, double priority,
                const Encipher& encipher, Overwrite overwrite = Overwrite::Allowed) const;

    // Puts a task kept in the bin back, as save() would save it.
    Result restore(const BinItem& item, const Encipher& encipher, Overwrite overwrite) const;
    // How the bin view names a task kept in the bin: as the list shows it.
    static QString binLabel(const BinItem& item);

    // Deletes every task whose subject is that of the task at record index
    // `record` (as read by `read()`), into the bin; the placeholder stays.
    Result remove(qsizetype record) const;

private:
    QString m_dataPath;
};

} // namespace zarn
