#pragma once

#include "store/Status.h"

#include <QDateTime>
#include <QString>

namespace zarn {

// Wrong passwords per user name, kept in USERS/"signins.dat" so that a
// restart of the program does not start the count afresh. After
// kFreeTries wrong passwords for one name, each further try waits: first
// kFirstWaitSeconds, then twice as long after every further wrong one, at
// most kLongestWaitSeconds. A successful sign-in reads the count (to tell
// the user) and forgets it. The file is changed under the installation's
// lock, as the registry is, and replaced atomically. Needs no widgets.
class SignInThrottle
{
public:
    static constexpr int kFreeTries = 5;
    static constexpr qint64 kFirstWaitSeconds = 5;
    static constexpr qint64 kLongestWaitSeconds = 5 * 60;

    // The program folder (whose lock covers the shared files) and USERS.
    SignInThrottle(QString appPath, QString usersPath);

    QString path() const;

    // The wrong passwords for one name since its last successful sign-in.
    struct Failures
    {
        int count = 0;
        QDateTime last; // the latest of them; invalid when there was none
    };
    // A missing or unreadable file, or a damaged line, counts as none.
    Failures failures(const QString& name) const;

    // How long a name must wait after `failures` wrong passwords in a row,
    // counted from the last of them.
    static qint64 waitAfter(int failures);
    // The seconds `name` must still wait at `now` before a password is
    // checked; 0 when it may try. A clock set back never makes the wait
    // longer than waitAfter().
    qint64 secondsToWait(const QString& name, const QDateTime& now) const;

    // Counts a wrong password for `name` at `when`.
    [[nodiscard]] Status recordFailure(const QString& name, const QDateTime& when) const;
    // Forgets the count of `name` (a successful sign-in).
    [[nodiscard]] Status forget(const QString& name) const;

private:
    Status change(const QString& name, const QDateTime& failedAt) const;

    QString m_appPath;
    QString m_usersPath;
};

} // namespace zarn
