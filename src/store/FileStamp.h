#pragma once

#include <QString>

namespace zarn {

// What tells one state of a file from the next without reading it: which
// file it is (a rewrite renames a new one into its place), its size and
// when it was last written. A view filled from a file can skip a refill
// while the stamp stays the same.
struct FileStamp
{
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;

    static FileStamp of(const QString& path);
    bool operator==(const FileStamp&) const = default;
};

} // namespace zarn
