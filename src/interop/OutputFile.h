#pragma once

#include "store/Status.h"

#include <QByteArrayView>
#include <QString>
#include <functional>

namespace zarn {

// A file Zarn hands out (an export, a backup) is written so that a full
// disk or any other failure never leaves half a file or an empty one, and
// never replaces a good file with a failed one: the bytes go to a new
// owner-only temporary file beside the target (made exclusively under a
// random name, never through a link), every write is checked, the file is
// flushed to disk, renamed over the target, and the folder flushed.

// The temporary file being filled.
class OutputFile
{
public:
    explicit OutputFile(int fd) : m_fd(fd) {}

    // Writes all of `bytes`; false once the system refused a write (error()
    // then holds its reason; every later write fails too).
    bool write(QByteArrayView bytes);
    // A failure of the filler's own (what it could not make).
    void fail(const QString& why);

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }

private:
    int m_fd;
    QString m_error;
};

// Replaces `path` with what `fill` writes to the file it is given; `fill`
// returns false when the content could not be made or written. On failure
// the temporary file is gone, `path` is as it was, and the message names
// `path` and the reason the system gave. A link at `path` is replaced at
// the file it leads to, as a text editor would save it.
Status writeOutputFile(const QString& path, const std::function<bool(OutputFile&)>& fill);

} // namespace zarn
