#include "users/Accounts.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/SignedIn.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "users/AccountLock.h"
#include "users/UserRegistry.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

const QString kError = u"Error"_s;

Dialogs& dialogs()
{
    return *platform().dialogs;
}

void showError(const QString& text)
{
    dialogs().messageBox(text, kError, MsgStyle::Critical);
}

UserRegistry registry()
{
    return userRegistry();
}

// Asks for a user name until one is free and can name a folder; a refused
// name is given back in the box for a correction. Empty when the user gives
// up (Cancel or an empty answer).
QString askUserName()
{
    QString typed;
    for (;;) {
        typed = dialogs()
                    .inputBox(u"Please enter a username of up to %1 plain characters (letters, digits, blanks "
                              "and signs such as - or _)."_s.arg(kMaxUserNameLength),
                              u"Username"_s, InputEcho::Normal, typed)
                    .value_or(QString());
        if (typed.isEmpty())
            return QString();
        QString problem = typed.size() > kMaxUserNameLength
                              ? u"A user name has at most %1 characters; this one has %2."_s.arg(kMaxUserNameLength)
                                    .arg(typed.size())
                              : newUserNameProblem(typed);
        // An unreadable registry leaves the name free; the append below then
        // reports what is wrong with the file.
        if (problem.isEmpty() && findUser(registry().read().records, typed) >= 0)
            problem = u"That username is already taken."_s;
        if (problem.isEmpty())
            return typed;
        showError(problem);
    }
}

// Asks for the password twice until both answers agree and are not empty.
// Cancel in either box abandons the creation (nullopt).
std::optional<QString> askNewPassword(const QString& prompt = u"Please enter the password you wish to use."_s)
{
    for (;;) {
        const auto first = dialogs().inputBox(prompt, u"Password"_s, InputEcho::Password);
        if (!first)
            return std::nullopt;
        const auto second = dialogs().inputBox(u"Please verify the same password."_s,
                                               u"Password Verification"_s, InputEcho::Password);
        if (!second)
            return std::nullopt;
        if (*first != *second)
            showError(u"Passwords do not match, please re-enter."_s);
        if (first->isEmpty() || second->isEmpty())
            showError(u"You must enter a password."_s);
        if (*first == *second && !first->isEmpty())
            return first;
    }
}

} // namespace

bool createAccount()
{
    const QString name = askUserName();
    if (name.isEmpty())
        return false;
    const QString realName = dialogs().inputBox(u"Please enter your real name."_s, u"Real Name"_s)
                                 .value_or(QString());
    const std::optional<QString> password = askNewPassword();
    if (!password)
        return false;

    const QString notCreated = u"The account \"%1\" was not created. "_s.arg(name);
    const QByteArray passwordField = storedPasswordField(*password);
    if (passwordField.isEmpty()) {
        showError(notCreated + u"The password could not be protected (out of memory)."_s);
        return false;
    }
    const Clock& clock = *platform().clock;
    const Record record = UserRegistry::newRecord(name, passwordField, realName, clock.dateText(), clock.timeText(),
                                                  [](const QString& plain) { return EncryptField(plain); });
    if (const Status added = registry().addAccount(name, record); !added.ok()) {
        showError(notCreated + added.message());
        return false;
    }
    return true;
}

namespace {

// Asks for the superuser password before `what` ("removed", "given a new
// password"); true when it was typed right.
bool superuserAllows(const QString& what)
{
    const UserRegistry users = registry();
    const std::optional<QByteArray> superField = users.superuserField();
    if (!superField || DecryptField(*superField).isEmpty()) {
        showError(u"The superuser password cannot be read from \"zarn.set\", so no account can be %1."_s.arg(what));
        return false;
    }

    // Cancel counts as the empty answer, which never matches.
    const QString answer = dialogs().inputBox(u"Enter the Superuser password."_s, u"Password"_s,
                                              InputEcho::Password)
                               .value_or(QString());
    const PasswordCheck check = checkPasswordField(*superField, answer);
    if (!check.matches) {
        showError(u"Sorry, wrong password"_s);
        return false;
    }
    if (check.needsUpgrade) {
        // An older installation keeps the superuser password itself; store
        // its hash instead. Should that fail, the next removal tries again.
        if (const QByteArray upgraded = storedPasswordField(answer); !upgraded.isEmpty())
            (void)users.storeSuperuserField(upgraded);
    }
    return true;
}

} // namespace

bool removeAccount(const QString& name)
{
    if (!superuserAllows(u"removed"_s))
        return false;
    const UserRegistry users = registry();
    if (dialogs().messageBox(u"Are you sure you wish to delete the user "_s + name + u'?', u"Delete Confirmation"_s,
                             MsgStyle::Question)
        != MsgAnswer::Yes)
        return false;

    const UserRegistry::Removal removal = users.removeAccount(name);
    if (!removal.problem.isEmpty())
        showError(removal.problem);
    return removal.removed;
}

bool resetPassword(const QString& name)
{
    if (!superuserAllows(u"given a new password"_s))
        return false;
    const UserRegistry users = registry();
    // A name that cannot name a folder has no folder to look into.
    const bool hasFolder = !name.isEmpty() && userNameProblem(name).isEmpty();
    {
        // Held while it is looked at and changed: nobody switches its
        // protection on meanwhile.
        AccountLock hold(installation().usersPath, name);
        if (hasFolder) {
            if (const Status held = hold.acquire(); !held.ok()) {
                showError(held.message());
                return false;
            }
        }
        if (!hasFolder || !isProtected(installation().usersPath + u'/' + name)) {
            const std::optional<QString> password =
                askNewPassword(u"Please enter the new password for %1."_s.arg(name));
            if (!password)
                return false;
            if (const Status stored = users.storePasswordField(name, storedPasswordField(*password)); !stored.ok()) {
                showError(u"The password of \"%1\" was not changed. %2"_s.arg(name, stored.message()));
                return false;
            }
            dialogs().messageBox(u"\"%1\" signs in with the new password from now on."_s.arg(name), u"Password"_s,
                                 MsgStyle::Information);
            return true;
        }
    }
    const QString question =
        u"The data of \"%1\" is protected with its own password. Without that password nobody can read it, "
        "the superuser included, and a new password cannot bring it back.\n\n"
        "The account can only be removed, with all its data. Remove \"%1\" now?"_s.arg(name);
    if (dialogs().messageBox(question, u"Forgotten Password"_s, MsgStyle::Question) != MsgAnswer::Yes)
        return false;
    const UserRegistry::Removal removal = users.removeAccount(name);
    if (!removal.problem.isEmpty())
        showError(removal.problem);
    return removal.removed;
}

} // namespace zarn
