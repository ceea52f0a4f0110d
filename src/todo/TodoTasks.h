#pragma once

#include <QList>
#include <QString>

namespace zarn {

// One task of a "todo.dat" file, as the console's reminders and the to-do
// list need it.
struct TodoTask
{
    QString subject;          // deciphered
    QString text;             // deciphered; line breaks as stored (CR LF)
    double priority = 0;      // the third field read back as a number
    bool priorityOne = false; // the priority is the number 1
    qsizetype record = -1;    // index of the record in the file's readable records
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
