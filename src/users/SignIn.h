#pragma once

#include "users/Session.h"
#include "users/UserFiles.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace zarn {

class Clock;
class Random;

// Why a sign-in was refused.
enum class SignInProblem
{
    UnreadableRegistry, // "user.dat" cannot be read
    Throttled,          // too many wrong passwords: wait first
    DamagedEntry,       // the password entry asks for costs never set
    WrongPassword,      // also: no such user
    BadName,            // the name in "user.dat" cannot name a folder
    InUse,              // another running program holds the account
    FolderElsewhere,    // the user's folder is a link or not a folder
    Locked,             // protected data did not open
};

// What the person at the window is told, in a message box of that title.
struct SignInMessage
{
    QString text;
    QString title;
    bool critical = true;
};

struct SignInResult
{
    // Set when the sign-in succeeded; the caller starts it once the
    // console shows.
    std::unique_ptr<Session> session;
    // Why not, when it failed.
    SignInProblem problem = SignInProblem::WrongPassword;
    SignInMessage refusal;
    // Said after a success, in this order: a sign-in time that could not
    // be recorded, the wrong passwords typed since the last visit, plain
    // files found in a protected folder.
    QList<SignInMessage> notices;
};

// While the password is checked, what the console shows of the user may
// be read on another thread: `started` is called with the user's folder
// once the name is known to be safe, `ended`
// when a sign-in is refused; after a success the caller ends the watch
// once the console has taken the read.
struct SignInWatch
{
    std::function<void(const QString& userFolder)> started;
    std::function<void()> ended;
};

// The accounts' door: checks a name and a password against "user.dat" and
// makes the user's Session. Slows guessing down, takes the account's lock,
// opens protected data with the typed password and records the sign-in;
// nothing of a failed sign-in stays behind (no lock, no key, no session).
class SignIn
{
public:
    SignIn(Installation where, Random& random, const Clock& clock);

    SignInResult signIn(const QString& name, const QString& password, const SignInWatch& watch = {}) const;

    // Said when a name has too many wrong passwords (%1 the name).
    static QString waitText(const QString& name, qint64 seconds);

private:
    Installation m_installation;
    Random* m_random;
    const Clock* m_clock;
};

} // namespace zarn
