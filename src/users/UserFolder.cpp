#include "users/UserFolder.h"

#include "store/FolderLock.h"
#include "users/UserRegistry.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
namespace fs = std::filesystem;

namespace zarn {

namespace {

fs::path fsPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString systemMessage(const std::error_code& ec)
{
    return QString::fromLocal8Bit(ec.message());
}

Status copyTemplate(const QString& from, const QString& to, const QString& templateName)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return Status::failure(u"The template \"%1\" is missing or cannot be read."_s.arg(templateName));
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return Status::failure(u"The template \"%1\" cannot be read: %2"_s.arg(templateName, in.errorString()));
    QFile out(to);
    // Each copy reaches the disk before the account counts as made.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || out.write(bytes) != bytes.size() || !out.flush())
        return Status::failure(u"The template \"%1\" could not be copied: %2"_s.arg(templateName, out.errorString()));
    if (::fdatasync(out.handle()) != 0)
        return Status::failure(u"The template \"%1\" could not be copied: %2"_s.arg(
            templateName, systemMessage(std::error_code(errno, std::generic_category()))));
    return Status::success();
}

} // namespace

QString userFolderBuildName(const QString& name)
{
    return u"."_s + name + u".new"_s;
}

bool isMarkedUserFolder(const QString& usersPath, const QString& name)
{
    return !name.isEmpty() && QFileInfo::exists(usersPath + u'/' + name + u'/' + QLatin1String(kCreatingMark));
}

Status makeUserFolder(const QString& usersPath, const QString& name, bool marked)
{
    if (name.isEmpty() || !userNameProblem(name).isEmpty())
        return Status::failure(u"\"%1\" cannot name a folder."_s.arg(name));
    const fs::path folder = fsPath(usersPath) / fsPath(name);
    std::error_code ec;
    if (fs::exists(fs::symlink_status(folder, ec)))
        return Status::failure(u"A folder named \"%1\" already exists in USERS."_s.arg(name));
    // A marked folder is made whole under a name no new account can have
    // (their names never start with a dot) and then renamed into place, so
    // that it appears with its mark or not at all; one a killed program left
    // under that name goes first (the registry's caller has made sure it is
    // no account's).
    const QString madeName = marked ? userFolderBuildName(name) : name;
    const fs::path made = fsPath(usersPath) / fsPath(madeName);
    if (marked)
        fs::remove_all(made, ec);
    // Private to its user from the start.
    if (::mkdir(made.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return Status::failure(u"A folder named \"%1\" already exists in USERS."_s.arg(name));
        const std::error_code why(errno, std::generic_category());
        return Status::failure(u"The folder \"%1\" could not be made in USERS: %2"_s.arg(name, systemMessage(why)));
    }
    const QString madePath = usersPath + u'/' + madeName;
    const auto fail = [&](const Status& status) {
        // The folder is the one made just now: take it back whole.
        fs::remove_all(made, ec);
        return status;
    };
    if (marked) {
        QFile mark(madePath + u'/' + QLatin1String(kCreatingMark));
        if (!mark.open(QIODevice::WriteOnly))
            return fail(Status::failure(u"The folder \"%1\" could not be made in USERS: %2"_s.arg(name, mark.errorString())));
    }
    for (const TemplateCopy& copy : kTemplateCopies) {
        const QString templateName = QLatin1String(copy.templateName);
        const Status copied = copyTemplate(usersPath + u'/' + templateName,
                                           madePath + u'/' + QLatin1String(copy.fileName), templateName);
        if (!copied.ok())
            return fail(copied);
    }
    // The copies' entries in the new folder, and the folder's in USERS.
    if (Status synced = syncFolder(madePath); !synced.ok())
        return fail(synced);
    if (marked) {
        // RENAME_NOREPLACE: a folder of that name made meanwhile is not
        // replaced.
        if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, folder.c_str(), RENAME_NOREPLACE) != 0) {
            const std::error_code why(errno, std::generic_category());
            return fail(Status::failure(u"The folder \"%1\" could not be made in USERS: %2"_s.arg(name, systemMessage(why))));
        }
    }
    if (Status synced = syncFolder(usersPath); !synced.ok()) {
        fs::remove_all(folder, ec);
        return synced;
    }
    return Status::success();
}

Status UserFolderRemoval::begin(const QString& usersPath, const QString& name)
{
    m_folder.clear();
    m_aside.clear();
    // A name that cannot be one entry of USERS has no folder there: only
    // its record goes.
    if (name.isEmpty() || name == u"."_s || name == u".."_s || name.contains(u'/')
        || name.contains(QChar(u'\0')))
        return Status::success();

    const fs::path users = fsPath(usersPath);
    const fs::path folder = users / fsPath(name);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    if (status.type() == fs::file_type::not_found)
        return Status::success();
    if (ec)
        return Status::failure(u"The folder of %1 cannot be examined: %2"_s.arg(name, systemMessage(ec)));
    if (fs::is_symlink(status))
        return Status::failure(u"\"%1\" in USERS is a link, not the user's own folder. Nothing was removed."_s.arg(name));
    if (!fs::is_directory(status))
        return Status::failure(u"\"%1\" in USERS is not a folder. Nothing was removed."_s.arg(name));

    std::error_code usersError;
    const fs::path real = fs::canonical(folder, ec);
    const fs::path realUsers = fs::canonical(users, usersError);
    if (ec || usersError || real.parent_path() != realUsers || real.filename() != folder.filename())
        return Status::failure(u"The folder of %1 does not lie in USERS under that name. Nothing was removed."_s.arg(name));

    // Aside under a name longer than any user name, so it never meets one.
    fs::path aside;
    for (int i = 0;; ++i) {
        aside = users / fsPath(u".removing-%1-%2"_s.arg(name).arg(i));
        std::error_code probe;
        if (fs::symlink_status(aside, probe).type() == fs::file_type::not_found)
            break;
    }
    fs::rename(folder, aside, ec);
    if (ec)
        return Status::failure(u"The folder of %1 could not be removed: %2"_s.arg(name, systemMessage(ec)));
    m_folder = folder;
    m_aside = aside;
    return Status::success();
}

Status UserFolderRemoval::finish()
{
    if (m_aside.empty())
        return Status::success();
    std::error_code ec;
    fs::remove_all(m_aside, ec);
    const fs::path aside = m_aside;
    m_folder.clear();
    m_aside.clear();
    if (ec)
        return Status::failure(u"Some of its files could not be deleted from \"%1\": %2"_s.arg(
            QFile::decodeName(QByteArray::fromStdString(aside.native())), systemMessage(ec)));
    return Status::success();
}

Status UserFolderRemoval::undo()
{
    if (m_aside.empty())
        return Status::success();
    std::error_code ec;
    fs::rename(m_aside, m_folder, ec);
    const fs::path aside = m_aside;
    m_folder.clear();
    m_aside.clear();
    if (ec)
        return Status::failure(u"Its files were left in \"%1\": %2"_s.arg(
            QFile::decodeName(QByteArray::fromStdString(aside.native())), systemMessage(ec)));
    return Status::success();
}

} // namespace zarn
