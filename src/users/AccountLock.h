#pragma once

#include "store/Status.h"

#include <QString>
#include <memory>

class QLockFile;

namespace zarn {

// A running program's hold on one account: taken at sign-in and kept until
// log-off, so that the same account is never signed in by two programs at
// once (each would overwrite the other's files). It is a lock file in the
// user's folder that names the holding process; a lock left by a program
// that crashed is taken over at once.
class AccountLock
{
public:
    AccountLock(const QString& usersPath, const QString& name);
    ~AccountLock();
    AccountLock(const AccountLock&) = delete;
    AccountLock& operator=(const AccountLock&) = delete;

    // Fails, saying that the account is in use, while another running
    // program holds it. An account without a folder has nothing to hold.
    [[nodiscard]] Status acquire();
    void release();

    // The lock file's name in the user's folder.
    static QString fileName();

private:
    QString m_folder;
    QString m_name;
    std::unique_ptr<QLockFile> m_file;
};

} // namespace zarn
