#include "interop/OutputFile.h"

#include "store/FileAccess.h"
#include "store/FolderLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Where a save of `path` lands: the file a link there leads to (the link
// stays), else `path` itself.
QString finalPath(const QString& path)
{
    QFileInfo target(QDir::cleanPath(QDir(path).absolutePath()));
    for (int depth = 0; depth < 32 && target.isSymLink(); ++depth)
        target.setFile(target.symLinkTarget());
    return target.filePath();
}

} // namespace

bool OutputFile::write(QByteArrayView bytes)
{
    if (!ok())
        return false;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_error = n < 0 ? systemErrorText(errno) : u"nothing could be written"_s;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

void OutputFile::fail(const QString& why)
{
    if (ok())
        m_error = why.isEmpty() ? u"it could not be made"_s : why;
}

Status writeOutputFile(const QString& path, const std::function<bool(OutputFile&)>& fill)
{
    const auto failure = [&path](const QString& why) {
        return Status::failure(u"\"%1\" cannot be written: %2"_s.arg(path, why));
    };
    const QString target = finalPath(path);
    const QFileInfo info(target);
    if (info.isDir())
        return failure(u"it is a folder"_s);
    const QString folder = info.absolutePath();
    // Beside the target, so the rename stays on one file system; a random
    // name made exclusively, owner-only (mkostemp), never through a link.
    QByteArray temp = QFile::encodeName(folder + u"/."_s + info.fileName() + u".XXXXXX"_s);
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return failure(systemErrorText(errno));
    OutputFile out(fd);
    bool written = fill(out) && out.ok();
    if (!written)
        out.fail(QString());
    // The bytes and their size reach the disk before the name does.
    if (written && ::fdatasync(fd) != 0) {
        out.fail(systemErrorText(errno));
        written = false;
    }
    if (::close(fd) != 0 && written) {
        out.fail(systemErrorText(errno));
        written = false;
    }
    if (!written) {
        ::unlink(temp.constData());
        return failure(out.error());
    }
    if (std::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        const QString why = systemErrorText(errno);
        ::unlink(temp.constData());
        return failure(why);
    }
    if (Status synced = syncFolder(folder); !synced.ok())
        return failure(synced.message());
    return Status::success();
}

} // namespace zarn
