#include "store/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace Qt::Literals::StringLiterals;

#ifndef ZARN_ASSETS_FROM_BIN
#define ZARN_ASSETS_FROM_BIN "../share/zarn"
#endif

namespace zarn {

namespace {

constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions kPrivateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

bool holdsAssets(const QString& folder)
{
    return QFileInfo(folder + u"/GRAPHICS"_s).isDir();
}

bool writableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable() && info.isExecutable();
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Copies one regular file, private to its owner, through a temporary name
// beside it, so that an interrupted copy never leaves half a file under the
// real name.
bool copyPrivateFile(const QString& from, const QString& to, QString* problem)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *problem = u"Cannot read \"%1\": %2"_s.arg(from, source.errorString());
        return false;
    }
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        *problem = u"Cannot read \"%1\": %2"_s.arg(from, source.errorString());
        return false;
    }
    const QString temporary = to + u".new"_s;
    QFile::remove(temporary);
    QFile target(temporary);
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)
        || target.write(bytes) != bytes.size() || !target.flush()) {
        *problem = u"Cannot write \"%1\": %2"_s.arg(to, target.errorString());
        target.remove();
        return false;
    }
    target.close();
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(to).constData()) != 0) {
        *problem = u"Cannot write \"%1\": %2"_s.arg(to, systemError());
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool makePrivateFolder(const QString& path, QString* problem)
{
    if (QDir().mkdir(path, kPrivateFolder))
        return true;
    *problem = u"Cannot create the folder \"%1\": %2"_s.arg(path, systemError());
    return false;
}

bool isTemplate(const QFileInfo& entry)
{
    return entry.isFile() && !entry.isSymLink() && entry.fileName().endsWith(u".def"_s);
}

// Whether a file of a program folder is data to copy: not the program or
// its module, not a lock or a leftover temporary file of a running program.
bool isDataFile(const QFileInfo& entry)
{
    const QString name = entry.fileName();
    return entry.isFile() && !entry.isSymLink() && !entry.isExecutable() && !name.endsWith(u".so"_s)
           && !name.endsWith(u".tmp"_s) && !name.endsWith(u".lock"_s);
}

// Copies a folder of data (a user's folder, the backups): its data files
// and folders, never through a link.
bool copyFolder(const QString& from, const QString& to, QString* problem)
{
    if (!makePrivateFolder(to, problem))
        return false;
    const QDir source(from);
    if (!source.isReadable()) {
        *problem = u"Cannot read the folder \"%1\"."_s.arg(from);
        return false;
    }
    const QFileInfoList entries =
        source.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        const QString target = to + u'/' + entry.fileName();
        if (entry.isDir()) {
            if (!copyFolder(entry.filePath(), target, problem))
                return false;
        } else if (isDataFile(entry) && !copyPrivateFile(entry.filePath(), target, problem)) {
            return false;
        }
    }
    return true;
}

// Fills the empty folder `folder` from `assets`: USERS with the templates,
// and with `withData` all other data the asset folder holds (the registry,
// the superuser password, the user folders, the backups), but not the
// artwork, the sounds, the program and its module.
bool seed(const QString& folder, const QString& assets, bool withData, QString* problem)
{
    const QString users = folder + u"/USERS"_s;
    if (!makePrivateFolder(users, problem))
        return false;
    const QDir sourceUsers(assets + u"/USERS"_s);
    const QFileInfoList entries =
        sourceUsers.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    bool anyTemplate = false;
    for (const QFileInfo& entry : entries) {
        if (isTemplate(entry)) {
            anyTemplate = true;
            if (!copyPrivateFile(entry.filePath(), users + u'/' + entry.fileName(), problem))
                return false;
        } else if (withData && entry.isDir() && !entry.isSymLink()) {
            if (!copyFolder(entry.filePath(), users + u'/' + entry.fileName(), problem))
                return false;
        }
    }
    if (!anyTemplate) {
        *problem = u"The templates for new users (USERS/*.def) are missing from \"%1\"."_s.arg(assets);
        return false;
    }
    if (!withData)
        return true;
    static const QStringList kNotData = {u"GRAPHICS"_s, u"SOUNDS"_s, u"USERS"_s};
    const QFileInfoList top = QDir(assets).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : top) {
        const QString target = folder + u'/' + entry.fileName();
        if (entry.isDir() && !entry.isSymLink() && !kNotData.contains(entry.fileName())) {
            if (!copyFolder(entry.filePath(), target, problem))
                return false;
        } else if (isDataFile(entry) && !copyPrivateFile(entry.filePath(), target, problem)) {
            return false;
        }
    }
    return true;
}

// A data folder that does not exist yet is made whole in a private
// temporary folder beside it and then renamed into place: a failed or
// interrupted first run leaves nothing half made, and of two programs
// starting at once one makes it and the other uses it.
bool makeDataFolder(const QString& folder, const QString& assets, bool withData, QString* problem)
{
    const QFileInfo info(folder);
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent)) {
        *problem = u"Cannot create the folder \"%1\": %2"_s.arg(parent, systemError());
        return false;
    }
    QTemporaryDir staging(parent + u"/."_s + info.fileName() + u"-new-XXXXXX"_s);
    if (!staging.isValid()) {
        *problem = u"Cannot create a folder in \"%1\": %2"_s.arg(parent, staging.errorString());
        return false;
    }
    if (!seed(staging.path(), assets, withData, problem))
        return false;
    if (std::rename(QFile::encodeName(staging.path()).constData(), QFile::encodeName(folder).constData())
        == 0) {
        staging.setAutoRemove(false);
        return true;
    }
    if ((errno == EEXIST || errno == ENOTEMPTY) && QFileInfo(folder).isDir())
        return true; // made meanwhile by another program
    *problem = u"Cannot create the folder \"%1\": %2"_s.arg(folder, systemError());
    return false;
}

bool isEmptyFolder(const QString& folder)
{
    return QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// An existing data folder gets the templates it lacks; nothing it holds is
// replaced.
bool completeTemplates(const QString& folder, const QString& assets, QString* problem)
{
    const QString users = folder + u"/USERS"_s;
    if (!QFileInfo(users).isDir() && !makePrivateFolder(users, problem))
        return false;
    const QFileInfoList entries = QDir(assets + u"/USERS"_s).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString target = users + u'/' + entry.fileName();
        if (isTemplate(entry) && !QFileInfo::exists(target)
            && !copyPrivateFile(entry.filePath(), target, problem))
            return false;
    }
    return true;
}

QString prepare(const QString& folder, const QString& assets, bool withData, QString* problem)
{
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir()) {
        *problem = u"\"%1\" is not a folder."_s.arg(folder);
        return QString();
    }
    if (info.exists() && !writableFolder(folder)) {
        *problem = u"The data folder \"%1\" cannot be written."_s.arg(folder);
        return QString();
    }
    bool ready = false;
    if (!info.exists())
        ready = makeDataFolder(folder, assets, withData, problem);
    else if (isEmptyFolder(folder)) // made for Zarn by hand, or a mount point
        ready = seed(folder, assets, withData, problem);
    else
        ready = completeTemplates(folder, assets, problem);
    return ready ? folder : QString();
}

} // namespace

QString assetFolder(const QString& programFolder)
{
    const QString program = QDir::cleanPath(QDir(programFolder).absolutePath());
    if (holdsAssets(program))
        return program;
    const QString installed =
        QDir::cleanPath(program + u'/' + QString::fromUtf8(ZARN_ASSETS_FROM_BIN));
    return holdsAssets(installed) ? installed : program;
}

QString dataFolder(const QString& programFolder, const QString& explicitFolder, QString* problem)
{
    QString ignored;
    if (!problem)
        problem = &ignored;
    problem->clear();
    const QString program = QDir::cleanPath(QDir(programFolder).absolutePath());
    const QString assets = assetFolder(program);
    if (!explicitFolder.isEmpty())
        return prepare(QDir::cleanPath(QDir(explicitFolder).absolutePath()), assets, false, problem);
    if (assets == program && writableFolder(program))
        return program;
    // QStandardPaths::AppDataLocation of a program named "zarn", whatever
    // the executable or the process calls itself.
    const QString generic = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString user = generic.isEmpty() ? QString() : generic + u"/zarn"_s;
    if (user.isEmpty()) {
        *problem = u"The program folder \"%1\" cannot be written, and there is no data folder for "
                   "this user (is HOME set?)."_s.arg(program);
        return QString();
    }
    return prepare(QDir::cleanPath(user), assets, true, problem);
}

} // namespace zarn
