/*
 * Reads a file's identity, size and write time with stat, which follows links.
 */
#include "store/FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace zarn {

FileStamp FileStamp::of(const QString& path)
{
    struct stat info;
    // A failed stat gives the all-default stamp.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {true, quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

} // namespace zarn
