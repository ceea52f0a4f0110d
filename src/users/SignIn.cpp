#include "users/SignIn.h"

#include "platform/Clock.h"
#include "store/FieldCipher.h"
#include "store/FileAccess.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "users/AccountLock.h"
#include "users/SignInThrottle.h"
#include "users/UserRegistry.h"

#include <QScopeGuard>

#include <future>
#include <utility>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

SignInResult refused(SignInProblem problem, QString text, QString title = u"Error"_s)
{
    SignInResult result;
    result.problem = problem;
    result.refusal = {std::move(text), std::move(title)};
    return result;
}

// A successful sign-in tells the user of the wrong passwords typed for
// their name since their last visit, then forgets them.
void noteFailedTries(const SignInThrottle& throttle, const QString& name, QList<SignInMessage>& notices)
{
    const SignInThrottle::Failures failed = throttle.failures(name);
    if (failed.count == 0)
        return;
    (void)throttle.forget(name);
    const QString when = u"%1 at %2"_s.arg(Clock::dateText(failed.last), Clock::timeText(failed.last));
    const QString text = failed.count == 1
        ? u"Since your last visit, a wrong password was typed once for \"%1\", on %2."_s.arg(name, when)
        : u"Since your last visit, a wrong password was typed %1 times for \"%2\", the last time on %3."_s
              .arg(failed.count)
              .arg(name, when);
    notices.append({text, u"Failed sign-in tries"_s, false});
}

// Plain files found in a protected folder at the sign-in: never read, and
// said once, so that settings or a title that someone else put there do
// not go unnoticed.
void noteUnsealedFiles(const QString& userFolder, QList<SignInMessage>& notices)
{
    const QStringList planted = unsealedFiles(userFolder);
    if (planted.isEmpty())
        return;
    notices.append(
        {u"Your data is protected, but these files in your folder are not sealed: %1. Someone else put them "
         "there; Zarn did not read them and will not use them. A backup can bring yours back."_s
             .arg(planted.join(u", "_s)),
         u"Files not sealed"_s, true});
}

} // namespace

SignIn::SignIn(Installation where, Random& random, const Clock& clock)
    : m_installation(std::move(where))
    , m_random(&random)
    , m_clock(&clock)
{
}

QString SignIn::waitText(const QString& name, qint64 seconds)
{
    const QString span = seconds >= 60 && seconds % 60 == 0
                             ? (seconds == 60 ? u"1 minute"_s : u"%1 minutes"_s.arg(seconds / 60))
                             : (seconds == 1 ? u"1 second"_s : u"%1 seconds"_s.arg(seconds));
    return u"Too many wrong passwords for \"%1\". Please wait %2 before the next try."_s.arg(name, span);
}

SignInResult SignIn::signIn(const QString& name, const QString& typed, const SignInWatch& watch) const
{
    const UserRegistry users(m_installation);
    const ReadResult registry = users.read();
    if (!registry.ok())
        return refused(SignInProblem::UnreadableRegistry, u"The user list cannot be read. %1"_s.arg(registry.error));
    // A user removed since the list was shown has no password to match.
    const qsizetype index = findUser(registry.records, name);
    // Guessing is slowed down before any password is checked.
    const SignInThrottle throttle(m_installation.dataPath, m_installation.usersPath);
    if (const qint64 wait = throttle.secondsToWait(name, m_clock->now()); wait > 0)
        return refused(SignInProblem::Throttled, waitText(name, wait), u"Oops"_s);

    // A refused sign-in ends the watch once it has let go of the account
    // and the key (declared first, it goes last); a successful one leaves
    // it to the caller, who ends it once the console has taken the read.
    bool succeeded = false;
    const auto atEnd = qScopeGuard([&watch, &succeeded] {
        if (!succeeded && watch.ended)
            watch.ended();
    });
    // A protected account's data key is unwrapped beside the password
    // check: both are memory-hard, and two cores do them at once. Nothing
    // of it is kept unless the sign-in gets as far as finishing it.
    const bool safeName = index >= 0 && !name.isEmpty() && userNameProblem(name).isEmpty();
    const QString folder = safeName ? m_installation.userFolder(name) : QString();
    PendingUnlock unlock(folder, typed);
    // One program at a time works in an account's files. The account's lock
    // is taken beside the check as well (its file goes to disk, which takes
    // a while); a wrong password lets go of it at once.
    std::future<std::pair<std::unique_ptr<AccountLock>, Status>> locking;
    if (safeName)
        locking = std::async(std::launch::async, [usersPath = m_installation.usersPath, name] {
            auto lock = std::make_unique<AccountLock>(usersPath, name);
            Status held = lock->acquire();
            return std::pair{std::move(lock), std::move(held)};
        });
    // What the console shows is read meanwhile too.
    if (safeName && watch.started)
        watch.started(folder);

    const std::optional<Account> account =
        index < 0 ? std::nullopt : std::optional(Account::of(registry.records.at(index)));
    const PasswordCheck check = account ? account->checkPassword(typed) : PasswordCheck{};
    if (check.damaged)
        return refused(SignInProblem::DamagedEntry, kDamagedHash.arg(name));
    if (!check.matches) {
        QString text = u"Invalid Password!"_s;
        const QDateTime now = m_clock->now();
        // Should the count not be written, this try is not counted; the
        // sign-in itself is not refused for it.
        if (throttle.recordFailure(name, now).ok())
            if (const qint64 wait = throttle.secondsToWait(name, now); wait > 0)
                text += u"\n\n"_s + waitText(name, wait);
        return refused(SignInProblem::WrongPassword, text, u"Oops"_s);
    }
    // A name written into "user.dat" by hand is checked as one typed at
    // account creation is, before it becomes a path.
    const QString problem = name.isEmpty() ? u"A user name cannot be empty."_s : userNameProblem(name);
    if (!problem.isEmpty())
        return refused(SignInProblem::BadName,
                       u"The account \"%1\" cannot sign in, because its name cannot name a folder. %2 "
                       "The superuser can remove the account."_s.arg(name, problem));
    auto [accountLock, held] = locking.get();
    if (!held.ok())
        return refused(SignInProblem::InUse, held.message());
    // A user's folder that is a link would send the account's files
    // elsewhere.
    if (const Status real = checkRealFolder(folder); !real.ok())
        return refused(SignInProblem::FolderElsewhere, real.message());
    // Protected data opens with the password just typed, before anything
    // of the account is read.
    if (const Status unlocked =
            unlock.finish(check.protectedAccount ? KnownProtection::Protected : KnownProtection::Unknown);
        !unlocked.ok())
        return refused(SignInProblem::Locked, unlocked.message());

    SignInResult result;
    result.session = std::make_unique<Session>(m_installation, name, account->realName, std::move(accountLock),
                                               *m_random, *m_clock);

    // The sign-in's own rewrite also replaces an older plain password by
    // its hash. The registry stays whole if the rewrite fails (it replaces
    // the file atomically); the user's work is not at risk, so the sign-in
    // goes on and only the stamp (and the upgrade) waits for the next one.
    // A protected folder whose entry does not say so yet (protected by an
    // older version, or a switch whose last step a crash cut short) gets
    // its hash bound to the protection now.
    const bool protectedNow = isProtected(folder);
    const QByteArray upgraded =
        check.needsUpgrade || protectedNow != check.protectedAccount
            ? storedPasswordField(typed, protectedNow ? AccountKind::Protected : AccountKind::Plain, *m_random,
                                  *m_clock)
            : QByteArray();
    const QByteArray date = encipherText(m_clock->dateText(), *m_random, *m_clock);
    const QByteArray time = encipherText(m_clock->timeText(), *m_random, *m_clock);
    if (const Status recorded = users.recordSignIn(name, date, time, upgraded); !recorded.ok())
        result.notices.append(
            {u"You are signed in, but the time of this sign-in could not be recorded in \"user.dat\". %1"_s.arg(
                 recorded.message()),
             u"Error"_s, true});
    noteFailedTries(throttle, name, result.notices);
    noteUnsealedFiles(folder, result.notices);
    succeeded = true;
    return result;
}

} // namespace zarn
