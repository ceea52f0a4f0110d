#pragma once

// What every fuzz target shares: a property that fails stops the run with
// the input kept (libFuzzer writes it out), and a scratch file for readers
// that take a path.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)

namespace zarn::fuzz {

// The input as a file of its own, rewritten for every input.
inline QString scratchFile(const QByteArray& bytes)
{
    // In memory where there is such a folder: the rewrites flush to disk.
    static const QString folder = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static const QString path = folder + QStringLiteral("/zarn-fuzz-%1.dat").arg(QCoreApplication::applicationPid());
    // Gone when the program ends, with what the targets made beside it.
    static const struct Cleanup
    {
        ~Cleanup()
        {
            for (const QString& name : {path, path + QStringLiteral(".out"), path + QStringLiteral(".out.tmp")})
                QFile::remove(name);
        }
    } cleanup;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
    return path;
}

} // namespace zarn::fuzz
