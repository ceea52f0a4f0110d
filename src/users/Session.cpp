/*
 * Holds one signed-in user's installation, names, files and account lock, and drives the session's
 * signals. changePassword writes in a fixed order (new wrap, new hash, dropping other wraps) and,
 * when a step fails, says which password still works. start and end each act once, guarded by the
 * two flags. end lets go of the account lock between the ending and ended signals.
 */
#include "users/Session.h"

#include "store/Password.h"
#include "store/Protection.h"
#include "users/AccountLock.h"
#include "users/UserProfile.h"
#include "users/UserRegistry.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn {

// `where` and `userName` are copied rather than moved here, because the same call also reads them
// in where.userFiles(userName), and argument evaluation order is unspecified.
Session::Session(Installation where, QString userName, QString realName, std::unique_ptr<AccountLock> lock,
                 Random& random, const Clock& clock)
    : Session(where, userName, std::move(realName), where.userFiles(userName), std::move(lock), random, clock)
{
}

Session::Session(Installation where, QString userName, QString realName, UserFiles files,
                 std::unique_ptr<AccountLock> lock, Random& random, const Clock& clock)
    : m_installation(std::move(where))
    , m_userName(std::move(userName))
    , m_realName(std::move(realName))
    , m_files(std::move(files))
    , m_lock(std::move(lock))
    , m_random(&random)
    , m_clock(&clock)
{
}

// A session dropped without end() (a test, a failed start) still lets go
// of the account: the lock's own destructor does.
Session::~Session() = default;

UserProfile Session::profile() const
{
    return UserProfile(m_files.folder, m_installation.usersPath);
}

bool Session::isOwnPassword(const QString& typed, QString& problem) const
{
    const AccountLookup found = UserRegistry(m_installation).find(m_userName);
    problem = found.problem;
    // A missing record gives false, with the lookup's reason left in `problem`.
    return found.account && found.account->checkPassword(typed).matches;
}

Status Session::changePassword(const QString& oldPassword, const QString& newPassword) const
{
    const QString& folder = m_files.folder;
    // The hash's kind follows whether the folder is protected now.
    const QByteArray field = storedPasswordField(
        newPassword, isProtected(folder) ? AccountKind::Protected : AccountKind::Plain, *m_random, *m_clock);
    // Nothing is written yet, so a failure here needs no undoing.
    if (field.isEmpty())
        return Status::failure(u"The password is not changed: it could not be protected (out of memory)."_s);
    if (const Status added = addPasswordWrap(folder, oldPassword, newPassword); !added.ok())
        return Status::failure(u"The password is not changed: %1"_s.arg(added.message()));
    if (const Status stored = UserRegistry(m_installation).storePasswordField(m_userName, field); !stored.ok()) {
        // The old password stays, and the data moves to a new key wrapped
        // for it alone.
        (void)dropOtherWraps(folder, oldPassword);
        return Status::failure(u"The password is not changed: %1"_s.arg(stored.message()));
    }
    // From here the new hash is stored, so a failure leaves both wraps in place and the new
    // password already signs in.
    if (const Status dropped = dropOtherWraps(folder, newPassword); !dropped.ok())
        return Status::failure(u"Your password is changed, but your old password still opens your protected "
                               u"data (%1). "
                               "Change your password once more to finish."_s.arg(dropped.message()));
    return Status::success();
}

void Session::start()
{
    // A session started once, or already ended, never emits started again.
    if (m_started || m_ended)
        return;
    m_started = true;
    emit started();
}

void Session::end(SessionEnd reason)
{
    if (m_ended)
        return;
    m_ended = true;
    emit ending(reason);
    // The lock goes only after `ending`, so listeners still hold the account while they finish; a
    // session made without a lock skips this.
    if (m_lock)
        m_lock->release();
    emit ended(reason);
}

void Session::noteRecordsChanged(RecordBook book)
{
    emit recordsChanged(book);
}

} // namespace zarn
