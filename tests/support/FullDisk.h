#pragma once

// A full disk without a file system to fill: the system's limit on the size
// of a file a process writes makes the write that passes it fail, as a full
// disk makes it fail, with the system's own reason; and what a failed
// write must not leave behind.

#include <QDir>
#include <QRandomGenerator>
#include <QStringList>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace zarn::testing {

// While it lives, no file of this process may grow beyond `bytes`: the
// system refuses the write that would pass it ("File too large"), as a full
// disk refuses one ("No space left on device"), and the test needs no file
// system of its own to fill.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = ::signal(SIGXFSZ, SIG_IGN); // the write fails instead of ending the process
        const rlimit limit{bytes, m_before.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        ::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // What the system says when it refuses such a write.
    static QString reason() { return QString::fromLocal8Bit(std::strerror(EFBIG)); }

private:
    rlimit m_before{};
    sighandler_t m_handler = SIG_DFL;
};

// `size` letters that compress badly, the same in every run: a file of
// them stays about as large in an archive.
inline QString noise(int size)
{
    QRandomGenerator random(size);
    QString out;
    for (int i = 0; i < size; ++i)
        out.append(QChar(u'a' + random.bounded(26)));
    return out;
}

// The names in `folder`, hidden ones (a temporary file) included.
inline QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace zarn::testing
