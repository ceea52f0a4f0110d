#include "users/AccountLock.h"

#include "store/Protection.h"

#include <QFileInfo>
#include <QLockFile>

#include <sys/stat.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

AccountLock::AccountLock(const QString& usersPath, const QString& name)
    : m_folder(usersPath + u'/' + name)
    , m_name(name)
{
}

AccountLock::~AccountLock()
{
    release();
}

QString AccountLock::fileName()
{
    return u"session.lock"_s;
}

Status AccountLock::acquire()
{
    release();
    const QFileInfo folder(m_folder);
    if (!folder.isDir() || folder.isSymLink())
        return Status::success();
    auto file = std::make_unique<QLockFile>(m_folder + u'/' + fileName());
    // Held for a whole session: only a holder that is gone makes it stale,
    // never its age.
    file->setStaleLockTime(0);
    // QLockFile makes its file as the process's mask allows (0644 as a
    // rule); like every file of the folder it is the owner's alone from its
    // first moment (it names the program, its process and the computer).
    // The mask is the process's: for that moment every file made is private,
    // as all of Zarn's are.
    const mode_t mask = ::umask(077);
    const bool locked = file->tryLock(0);
    ::umask(mask);
    if (locked) {
        m_file = std::move(file);
        return Status::success();
    }
    switch (file->error()) {
    case QLockFile::LockFailedError:
        return Status::failure(
            u"The account \"%1\" is in use: it is signed in in another running Zarn. Log out there first."_s.arg(m_name));
    case QLockFile::PermissionError:
        return Status::failure(u"The account \"%1\" cannot be locked: its folder cannot be written."_s.arg(m_name));
    default:
        return Status::failure(u"The account \"%1\" cannot be locked."_s.arg(m_name));
    }
}

void AccountLock::release()
{
    if (m_file) {
        // Whoever lets go of the account forgets its data key: a log-off,
        // an idle sign-out, the end of a command.
        lockFolder(m_folder);
        m_file->unlock();
        m_file.reset();
    }
}

} // namespace zarn
