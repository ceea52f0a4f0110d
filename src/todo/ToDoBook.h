#pragma once

#include "store/Bin.h"
#include "store/RecordFile.h"
#include "store/RecordIds.h"
#include "store/Status.h"
#include "todo/TodoTasks.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QTimeZone>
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

// A due date as the to-do list's box takes it: month-day-year
// ("12-31-2026"; one-digit month and day, "/" or "." between them, are
// fine) or year-month-day ("2026-12-31"), optionally followed by a time on
// a 24-hour clock or with am/pm ("17:30", "5:30 pm"). An empty text is no
// due date; anything else that is no such date is refused (nullopt).
struct DueInput
{
    QDate date; // invalid: no due date
    QTime time; // invalid: no time
};
std::optional<DueInput> parseDue(QStringView text);

// "(" + priority as text + ") " + subject; a task that is due or done
// says so after its subject ("  (due 12-24-2026 18:00)", "  (done)").
QString entryText(const TodoTask& task);

// The console's reminders: every open task as "subject:" CR LF "text" CR LF
// CR LF. Tasks that are overdue, due today or due later this week stand in
// their own sections, earliest first; the rest are those of priority 1 and
// the others, each in file order. A task with a due date names it after its
// subject ("subject (due 12-24-2026):"); done tasks are left out. A subject
// or text of more than 4,000 characters is shown by its start and "…" (the
// to-do list shows it whole). A file without due dates or done tasks gives
// the two priority sections exactly as it always did.
struct [[nodiscard]] Reminders
{
    QString overdue;
    QString dueToday;
    QString dueThisWeek;
    QString priorityOne;
    QString other;
    // When the sections next change by the clock alone (a due moment
    // passes, a day begins); invalid when nothing is due.
    QDateTime changes;
    QString error; // set when an existing file could not be read
};

// The tasks whose due moment has come and that nobody was reminded of yet,
// and the next due moment still ahead.
struct [[nodiscard]] DueScan
{
    QList<TodoTask> due; // open tasks, earliest first, texts left out
    QDateTime next;      // the next due moment after `now`; invalid when none
    QString error;
};

// A task's record as the bin keeps it: its three stored fields, then, when
// it has any, its facts (due date, due time, done, completed, the due
// moment reminded of), which a bin of an older program leaves empty.
Record binRecord(Record record, const TaskFacts& facts);

// The facts a task kept in the bin carries (none for an entry of an older
// bin).
TaskFacts binFacts(const BinItem& item);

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

    // The reminders at `now` in `zone` (the week as `locale` begins it),
    // deciphered straight from the file's bytes. Without a valid `now` no
    // task counts as due.
    Reminders reminders(const QDateTime& now = QDateTime(), const QTimeZone& zone = QTimeZone::systemTimeZone(),
                        const QLocale& locale = QLocale()) const;

    // The tasks to remind of at `now`: due, not done, not reminded of.
    DueScan dueScan(const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone()) const;
    // Notes that the user was reminded of these tasks' due moments (matched
    // by subject and due moment), so nothing is reminded of twice.
    [[nodiscard]] Status markReminded(const QList<TodoTask>& tasks) const;
    // Gives the tasks of each subject the facts named for it (an import):
    // every record with that subject, as the file now holds it.
    [[nodiscard]] Status attachFacts(const QHash<QString, TaskFacts>& bySubject) const;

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
    // bin with their facts; with Overwrite::Refused an existing subject
    // writes nothing and sets `exists`. `facts` (a due date, done) are kept
    // beside the file; a task without any is stored exactly as before and
    // the facts file is left alone.
    // The task keeps the identity (UID) of the first task it replaces, or
    // takes `uid` when that is set, or a new one. With `renamedFrom` (a
    // subject changed in the form), the tasks of that subject are replaced
    // in place instead, keeping their identity, and tasks that already had
    // the new subject go to the bin with them.
    Result save(const QString& subject, const QString& text, double priority,
                const Encipher& encipher, Overwrite overwrite = Overwrite::Allowed,
                const TaskFacts& facts = {}, const QString& uid = QString(),
                const QString* renamedFrom = nullptr) const;

    // The identities kept beside the file; the stored texts that name a
    // task's entry there.
    RecordIdIndex identities(QString* error = nullptr) const;
    static QString uidOf(const RecordIdIndex& ids, QByteArrayView storedSubject, QByteArrayView storedText);
    static RecordIds::Entry identityEntry(const QByteArray& storedSubject, QByteArrayView storedText,
                                          const QByteArray& storedUid);
    // The second text an identity entry names a task by: the fingerprint
    // of its stored text.
    static QByteArray identityText(QByteArrayView storedText);

    // Puts a task kept in the bin back, as save() would save it.
    Result restore(const BinItem& item, const Encipher& encipher, Overwrite overwrite) const;
    // How the bin view names a task kept in the bin: as the list shows it.
    static QString binLabel(const BinItem& item);

    // Deletes every task whose subject is that of the task at record index
    // `record` (as read by `read()`), into the bin with its facts; the
    // placeholder stays.
    Result remove(qsizetype record) const;

private:
    QString m_dataPath;
};

} // namespace zarn
