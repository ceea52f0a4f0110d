#pragma once

#include "store/Status.h"

#include <QString>
#include <chrono>

namespace zarn {

// An exclusive hold on one folder for a read-change-write of the files in
// it, so that two programs on one data folder never lose each other's
// changes. It is an advisory lock of the folder itself (no lock file): the
// system lets go of it when the holder ends, so a program that crashed
// never leaves it behind. Every writer of the folder's files takes it, and
// the temporary files of the folder are written only under it.
class FolderLock
{
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Waits up to `patience` while another holder keeps the folder, then
    // fails with a message that says so.
    Status acquire(const QString& folder,
                   std::chrono::milliseconds patience = std::chrono::seconds(10));
    void release();

private:
    int m_fd = -1;
};

// Flushes a folder's entries (a rename or a new file in it) to disk, so a
// save that was reported as done survives a power cut.
Status syncFolder(const QString& folder);

// The folder that holds `path`.
QString folderOf(const QString& path);

} // namespace zarn
