#pragma once

#include "store/Status.h"

#include <QByteArray>
#include <QString>

namespace zarn {

// Every file Zarn reads or appends to is opened here: never through a link
// and never waiting on a FIFO or a device. Anything at the name that is not
// a regular file is an error that names it, so a planted pipe cannot hang
// the program and a planted link cannot send its writes elsewhere.

struct [[nodiscard]] OpenedFile
{
    int fd = -1;          // blocking again once it is known to be a file
    bool missing = false; // nothing at the name
    qint64 size = 0;
    QString error; // set when something is there but cannot be used
    bool ok() const { return fd >= 0; }
};

enum class FileOpen {
    Read,      // O_RDONLY
    ReadWrite, // O_RDWR, never created
};

// Opens the regular file `path`. The caller closes `fd`.
OpenedFile openRegularFile(const QString& path, FileOpen how = FileOpen::Read);

// Reads the regular file `path` whole into `bytes`. A file larger than
// `maxBytes` (when not negative) is not read: `error` says so. `missing`
// when nothing is at the name.
struct [[nodiscard]] FileRead
{
    bool missing = false;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
FileRead readRegularFile(const QString& path, QByteArray& bytes, qint64 maxBytes = -1);

// The largest file of one short line Zarn reads ("title.dat", "config.dat",
// "zarn.set"): what it writes there is a few hundred bytes at most.
inline constexpr qint64 kMaxOneLineFile = 64 * 1024;

// The system's words for the error number `error`.
QString systemErrorText(int error);

// The folder `folder` is a folder of its own, not a link to one elsewhere:
// a user's folder must be, so that nothing written for the user lands
// outside the data folder.
Status checkRealFolder(const QString& folder);

} // namespace zarn
