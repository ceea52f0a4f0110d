#include "store/FolderLock.h"

#include "store/FileAccess.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

int openFolder(const QString& folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

QString shownName(const QString& folder)
{
    const QString name = QFileInfo(folder).fileName();
    return name.isEmpty() ? folder : name;
}

} // namespace

FolderLock::~FolderLock()
{
    release();
}

Status FolderLock::acquire(const QString& folder, std::chrono::milliseconds patience)
{
    release();
    const int fd = openFolder(folder);
    if (fd < 0)
        return Status::failure(u"Cannot open the folder \"%1\": %2"_s.arg(shownName(folder), systemErrorText(errno)));
    // Other holders keep it for one save: a short wait, in small steps.
    // The steps stay short, so a waiter finds the gap between two saves of
    // a busy holder instead of waiting for it to stop altogether.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    std::chrono::microseconds step(50);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            m_fd = fd;
            return Status::success();
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Status::failure(
                    u"Another running Zarn has been changing the files in \"%1\" for too long. Nothing was changed; please try again."_s
                        .arg(shownName(folder)));
            return Status::failure(u"Cannot lock the folder \"%1\": %2"_s.arg(shownName(folder), systemErrorText(error)));
        }
        std::this_thread::sleep_for(step);
        step = std::min(step * 2, std::chrono::microseconds(500));
    }
}

void FolderLock::release()
{
    if (m_fd >= 0) {
        ::close(m_fd); // lets go of the lock
        m_fd = -1;
    }
}

Status syncFolder(const QString& folder)
{
    const int fd = openFolder(folder);
    if (fd < 0)
        return Status::failure(u"Cannot open the folder \"%1\": %2"_s.arg(shownName(folder), systemErrorText(errno)));
    // A file system that cannot flush a folder (EINVAL) keeps its entries
    // by other means.
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    ::close(fd);
    if (!synced)
        return Status::failure(u"Cannot flush the folder \"%1\": %2"_s.arg(shownName(folder), systemErrorText(error)));
    return Status::success();
}

QString folderOf(const QString& path)
{
    return QFileInfo(path).path();
}

} // namespace zarn
