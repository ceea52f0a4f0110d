#pragma once

#include "address/AddressBook.h"
#include "store/FileStamp.h"
#include "todo/ToDoBook.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

namespace zarn {

// What the console shows of a user's records (the name list and the
// reminders), read on another thread while the sign-in checks the
// password: the check is memory-hard and keeps one core busy for a good
// part of a second, and the other is free. Nothing of it is shown unless
// the sign-in completes; whatever is not taken is dropped when the sign-in
// ends. A protected folder is never read early: its key comes only with
// the password.
struct EarlyRead
{
    QString addressPath;
    QString todoPath;
    // Taken before reading: a file whose stamp moved since was changed
    // after it was read.
    std::pair<FileStamp, FileStamp> stamps;
    QDateTime now; // what the reminders were sorted against
    ContactListing contacts;
    Reminders reminders;
};

// Starts reading the "address.dat" and "todo.dat" of `userFolder` as the
// console reads them, against the time `now`.
void beginEarlyRead(const QString& userFolder, const QDateTime& now);

// The early read of these two files when one was made, both files are
// unchanged since and its reminders still hold at `now`; otherwise nothing
// (the caller reads the files itself). Waits for a read still running.
std::optional<EarlyRead> takeEarlyRead(const QString& addressPath, const QString& todoPath, const QDateTime& now);

// Drops an early read that was not taken (waiting for it to end).
void dropEarlyRead();

} // namespace zarn
