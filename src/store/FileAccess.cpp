/*
 * Opens and reads files of the data folder so that only regular files are used. openRegularFile
 * opens without following a link or blocking, checks the kind of file on the descriptor, then
 * makes it blocking again. readRegularFile uses it to read a whole file under a size limit, and
 * checkRealFolder tells a real folder from a link or a file. Errors are texts naming the last path
 * part and the system's reason.
 */
#include "store/FileAccess.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

QString shownName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // A path ending in a separator has no file name, so the whole path is shown instead.
    return name.isEmpty() ? path : name;
}

QString notAFile(const QString& path, mode_t mode)
{
    const QString what = S_ISLNK(mode)    ? u"a link"_s
                         : S_ISDIR(mode)  ? u"a folder"_s
                         : S_ISFIFO(mode) ? u"a pipe"_s
                         : S_ISSOCK(mode) ? u"a socket"_s
                                          : u"a device"_s;
    return u"Cannot read %1: it is %2, not a file. Zarn reads and writes only plain files in its data folder."_s
        .arg(shownName(path), what);
}

} // namespace

QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

OpenedFile openRegularFile(const QString& path, FileOpen how)
{
    OpenedFile opened;
    const QByteArray native = QFile::encodeName(path);
    const int access = how == FileOpen::ReadWrite ? O_RDWR : O_RDONLY;
    // Without O_NONBLOCK, opening a FIFO waits for a writer that never comes.
    const int fd =
        ::open(native.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // O_NOFOLLOW refuses a link with ELOOP, and other kinds can fail with ENXIO or EISDIR.
        // lstat then names what stands there, while any other failure keeps the system's reason.
        const int error = errno;
        struct stat info;
        // Nothing can stand at a name whose folder is missing or a file.
        if (error == ENOENT || error == ENOTDIR) {
            opened.missing = true;
        } else if ((error == ELOOP || error == ENXIO || error == EISDIR) &&
                   ::lstat(native.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            opened.error = notAFile(path, info.st_mode);
        } else {
            opened.error = u"Cannot read %1: %2"_s.arg(shownName(path), systemErrorText(error));
        }
        return opened;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        opened.error = u"Cannot read %1: %2"_s.arg(shownName(path), systemErrorText(errno));
        ::close(fd);
        return opened;
    }
    // Opening a FIFO for reading succeeds under O_NONBLOCK, so the kind is checked again on the
    // opened descriptor itself.
    if (!S_ISREG(info.st_mode)) {
        opened.error = notAFile(path, info.st_mode);
        ::close(fd);
        return opened;
    }
    // Clearing O_NONBLOCK lets later reads and writes on the file wait normally.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        opened.error = u"Cannot read %1: %2"_s.arg(shownName(path), systemErrorText(errno));
        ::close(fd);
        return opened;
    }
    opened.fd = fd;
    opened.size = qint64(info.st_size);
    return opened;
}

FileRead readRegularFile(const QString& path, QByteArray& bytes, qint64 maxBytes)
{
    FileRead result;
    bytes.clear();
    const OpenedFile file = openRegularFile(path);
    if (!file.ok()) {
        result.missing = file.missing;
        result.error = file.error;
        return result;
    }
    if (maxBytes >= 0 && file.size > maxBytes) {
        ::close(file.fd);
        result.error =
            u"%1 is damaged: it is far larger than Zarn ever writes it (%2 bytes), and was not read."_s
                .arg(shownName(path))
                .arg(file.size);
        return result;
    }
    // The size known now; a file that grows meanwhile is read on to its end
    // (within the limit).
    bytes.resize(qsizetype(file.size) + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // A full buffer already past maxBytes stops the loop instead of doubling, so a growing
            // file costs at most about twice the limit.
            if (maxBytes >= 0 && filled > maxBytes)
                break;
            bytes.resize(bytes.size() * 2);
        }
        const ssize_t n = ::read(file.fd, bytes.data() + filled, size_t(bytes.size() - filled));
        // A read cut short by a signal is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result.error = u"Cannot read %1: %2"_s.arg(shownName(path), systemErrorText(errno));
            ::close(file.fd);
            bytes.clear();
            return result;
        }
        if (n == 0)
            break;
        filled += qsizetype(n);
    }
    ::close(file.fd);
    if (maxBytes >= 0 && filled > maxBytes) {
        bytes.clear();
        result.error =
            u"%1 is damaged: it is far larger than Zarn ever writes it, and was not read."_s.arg(
                shownName(path));
        return result;
    }
    // Cuts off the spare room, leaving exactly the bytes read.
    bytes.truncate(filled);
    return result;
}

Status checkRealFolder(const QString& folder)
{
    struct stat info;
    // lstat, not stat, so a link is reported as a link; a name with nothing at it passes.
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return errno == ENOENT ? Status::success()
                               : Status::failure(u"Cannot open the folder \"%1\": %2"_s.arg(
                                     shownName(folder), systemErrorText(errno)));
    if (S_ISDIR(info.st_mode))
        return Status::success();
    return Status::failure(u"The folder \"%1\" is %2, not a folder: Zarn does not use it."_s.arg(
        shownName(folder), S_ISLNK(info.st_mode) ? u"a link"_s : u"a file"_s));
}

} // namespace zarn
