#pragma once

#include "store/Status.h"
#include "users/UserFiles.h"

#include <QObject>
#include <QString>
#include <memory>

namespace zarn {

class AccountLock;
class Clock;
class Random;
class UserProfile;

// How a session ends: the user logs off, the console signs an idle user
// out, or the program ends.
enum class SessionEnd { LogOff, Idle, Exit };

// The record books whose records a session's listeners follow.
enum class RecordBook { Memos, Contacts, Tasks, Logbook };

// One user's time at the console, from a sign-in to its end: who is signed
// in, their files and their hold on the account (and so the key of
// protected data). Made by SignIn only after every check passed;
// what listens to the session (the console, the due watch, sync) connects
// to its signals, any number of them.
class Session final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Session)

public:
    // `lock` is the account's hold, let go when the session ends;
    // `random` and `clock` encipher what the session stores.
    Session(Installation where, QString userName, QString realName, std::unique_ptr<AccountLock> lock,
            Random& random, const Clock& clock);
    // The same with the user's files elsewhere (tests point one at a place
    // that cannot be written).
    Session(Installation where, QString userName, QString realName, UserFiles files,
            std::unique_ptr<AccountLock> lock, Random& random, const Clock& clock);
    ~Session() override;

    const QString& userName() const { return m_userName; }
    const QString& realName() const { return m_realName; }
    const UserFiles& files() const { return m_files; }
    const Installation& installation() const { return m_installation; }
    UserProfile profile() const;


    // Whether `typed` is the user's password as "user.dat" holds it; a
    // registry that cannot be read, or that holds no record of the user,
    // gives the reason in `problem`.
    bool isOwnPassword(const QString& typed, QString& problem) const;
    // Changes the user's password from `oldPassword` (already checked) to
    // `newPassword` in three steps, so that a crash between any two leaves
    // a password that signs in and opens the data: the data key wrapped for
    // the new password beside the old wrap (and the next data key chosen);
    // the new hash; the data moved to the next key, wrapped for the new
    // password alone. Memory-hard and slow: run it beside the window. Needs
    // nothing of the session object but its names, so it may run on
    // another thread.
    [[nodiscard]] Status changePassword(const QString& oldPassword, const QString& newPassword) const;

    // The console shows the session: `started` goes to the listeners.
    void start();
    bool hasStarted() const { return m_started; }
    // The one way a session ends: `ending` lets every listener finish its
    // work on the user's files (sync stops, the backup is kept, the due
    // watch stops) while the account is still held, then the hold and the
    // data key go and `ended` follows. A second call does nothing.
    void end(SessionEnd reason);
    bool hasEnded() const { return m_ended; }

    // Records of `book` changed outside the form that shows them (an
    // import, a restore, a sync).
    void noteRecordsChanged(RecordBook book);

signals:
    void started();
    void ending(zarn::SessionEnd reason);
    void ended(zarn::SessionEnd reason);
    void recordsChanged(zarn::RecordBook book);

private:
    Installation m_installation;
    QString m_userName;
    QString m_realName;
    UserFiles m_files;
    std::unique_ptr<AccountLock> m_lock;
    bool m_started = false;
    bool m_ended = false;
    Random* m_random;
    const Clock* m_clock;
};

} // namespace zarn
