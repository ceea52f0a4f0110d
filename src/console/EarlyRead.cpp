#include "console/EarlyRead.h"

#include "users/UserFiles.h"
#include "store/Protection.h"

#include <future>

namespace zarn {

namespace {

// Only the sign-in form (the GUI thread) starts, takes and drops a read.
std::future<std::optional<EarlyRead>> g_read;

std::optional<EarlyRead> readFolder(const QString& userFolder, const QDateTime& now)
{
    if (isProtected(userFolder))
        return std::nullopt;
    const UserFiles paths = UserFiles::in(userFolder);
    EarlyRead read;
    read.addressPath = paths.address;
    read.todoPath = paths.todo;
    read.stamps = {FileStamp::of(read.addressPath), FileStamp::of(read.todoPath)};
    read.now = now;
    read.contacts = AddressBook(read.addressPath).items(SortKey::FirstName);
    read.reminders = ToDoBook(read.todoPath).reminders(now);
    // A file that could not be read is read again in the open, where its
    // error is shown.
    if (!read.contacts.error.isEmpty() || !read.reminders.error.isEmpty())
        return std::nullopt;
    return read;
}

} // namespace

void beginEarlyRead(const QString& userFolder, const QDateTime& now)
{
    dropEarlyRead();
    g_read = std::async(std::launch::async, readFolder, userFolder, now);
}

std::optional<EarlyRead> takeEarlyRead(const QString& addressPath, const QString& todoPath, const QDateTime& now)
{
    if (!g_read.valid())
        return std::nullopt;
    std::optional<EarlyRead> read;
    try {
        read = g_read.get();
    } catch (...) { // the files are read again in the open
        return std::nullopt;
    }
    if (!read || read->addressPath != addressPath || read->todoPath != todoPath
        || read->stamps != std::pair{FileStamp::of(addressPath), FileStamp::of(todoPath)})
        return std::nullopt;
    // A due moment or a day's start passed since the sections were sorted.
    if (read->reminders.changes.isValid() && read->reminders.changes <= now)
        return std::nullopt;
    if (now < read->now)
        return std::nullopt;
    return read;
}

void dropEarlyRead()
{
    if (g_read.valid())
        g_read.wait();
    g_read = {};
}

} // namespace zarn
