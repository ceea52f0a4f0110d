#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QTimeZone>

namespace zarn {

// What a task may carry beside its three stored fields: when it is due and
// whether it is done. A task with none of these is stored exactly as every
// task always was; the facts of the others live beside "todo.dat" (see
// TaskFactsFile in ToDoBook.h).
struct TaskFacts
{
    QDate dueDate;       // invalid: no due date
    QTime dueTime;       // invalid: due some time that day (only with a date)
    bool done = false;
    QDateTime completed; // when it was marked done (UTC), when known
    // The due moment ("yyyyMMddThhmm" as dueKey() writes it) the user was
    // last reminded of; a new due moment is reminded of again.
    QString remindedFor;

    bool hasDue() const { return dueDate.isValid(); }
    // Nothing to keep beside the task.
    bool isEmpty() const { return !hasDue() && !done; }
    // The due date and time as one stable text, "yyyyMMdd" or "yyyyMMddThhmm".
    QString dueKey() const;
    // Reminded of the due moment it has now.
    bool reminded() const { return hasDue() && remindedFor == dueKey(); }
    // The due moment in the user's time zone: a task due on a day without
    // a time falls due as that day begins.
    QDateTime dueMoment(const QTimeZone& zone) const;
    // "mm-dd-yyyy" and, with a time, " hh:mm" (24-hour clock): how the
    // forms and the reminders show it.
    QString dueText() const;

    bool operator==(const TaskFacts&) const = default;
};

// One task of a "todo.dat" file, as the console's reminders and the to-do
// list need it.
struct TodoTask
{
    QString subject;          // deciphered
    QString text;             // deciphered; line breaks as stored (CR LF)
    double priority = 0;      // the third field read back as a number
    bool priorityOne = false; // the priority is the number 1
    qsizetype record = -1;    // index of the record in the file's readable records
    TaskFacts facts;          // due date and done state
    QString uid = {};         // stable identity (iCalendar UID), kept beside the task; empty: none yet
};

struct [[nodiscard]] TodoTasks
{
    QList<TodoTask> tasks; // in file order, placeholder left out
    int damagedLines = 0;  // lines that are not a three-field record, skipped
    bool missing = false;  // the file does not exist
    QString error;         // set when an existing file could not be read
    bool ok() const { return error.isEmpty(); }
};

} // namespace zarn
