#include "users/Accounts.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "platform/Dialogs.h"
#include "store/Password.h"
#include "store/Settings.h"
#include "users/UserFolder.h"
#include "users/UserRegistry.h"

#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

const QString kError = u"Error"_s;

Dialogs& dialogs()
{
    return *appState().platform.dialogs;
}

void showError(const QString& text)
{
    dialogs().messageBox(text, kError, MsgStyle::Critical);
}

// Asks for a user name until one is free and can name a folder. Empty when
// the user gives up (Cancel or an empty answer).
QString askUserName()
{
    for (;;) {
        std::optional<QString> answer;
        do {
            answer = dialogs().inputBox(u"Please enter an 8-character username."_s, u"Username"_s);
        } while (answer && answer->size() > kMaxUserNameLength);
        const QString name = answer.value_or(QString());
        if (name.isEmpty())
            return QString();
        if (const QString problem = userNameProblem(name); !problem.isEmpty()) {
            showError(problem);
            continue;
        }
        // An unreadable registry leaves the name free; the append below then
        // reports what is wrong with the file.
        if (findUser(readUserRegistry().records, name) >= 0) {
            showError(u"That username is already taken."_s);
            continue;
        }
        return name;
    }
}

// Asks for the password twice until both answers agree and are not empty.
// Cancel in either box abandons the creation (nullopt).
std::optional<QString> askNewPassword()
{
    for (;;) {
        const auto first = dialogs().inputBox(u"Please enter the password you wish to use."_s,
                                              u"Password"_s, InputEcho::Password);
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

// Takes back the record appended for `name`: the registry goes again if
// this account made it.
Status takeBackRecord(const QString& name, bool registryExisted)
{
    if (!registryExisted) {
        QFile registry(appState().UserFile);
        return registry.remove() ? Status::success() : Status::failure(registry.errorString());
    }
    return removeUserRecords(name);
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
    const Record record = newUserRecord(name, passwordField, realName);

    AppState& s = appState();
    const bool registryExisted = QFile::exists(s.UserFile);
    if (const Status appended = appendRecord(s.UserFile, record); !appended.ok()) {
        showError(notCreated + appended.message());
        return false;
    }
    if (const Status made = makeUserFolder(s.UsersPath, name); !made.ok()) {
        QString text = notCreated + made.message();
        if (const Status back = takeBackRecord(name, registryExisted); !back.ok())
            text += u"\nIts record could not be taken out of \"user.dat\" again: %1"_s.arg(back.message());
        showError(text);
        return false;
    }
    return true;
}

bool removeAccount(const QString& name)
{
    if (name.isEmpty())
        return false;
    AppState& s = appState();
    const QString setFile = s.AppPath + u"/zarn.set"_s;
    const std::optional<QByteArray> superField = readFirstField(setFile);
    if (!superField || DecryptField(*superField).isEmpty()) {
        showError(u"The superuser password cannot be read from \"zarn.set\", so no account can be removed."_s);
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
            (void)writeSingleField(setFile, upgraded);
    }

    if (dialogs().messageBox(u"Are you sure you wish to delete the user "_s + name + u'?', u"Delete Confirmation"_s,
                             MsgStyle::Question)
        != MsgAnswer::Yes)
        return false;

    UserFolderRemoval folder;
    if (const Status begun = folder.begin(s.UsersPath, name); !begun.ok()) {
        showError(begun.message());
        return false;
    }
    if (const Status removed = removeUserRecords(name); !removed.ok()) {
        QString text = u"The account \"%1\" was not removed: %2"_s.arg(name, removed.message());
        if (const Status back = folder.undo(); !back.ok())
            text += u'\n' + back.message();
        showError(text);
        return false;
    }
    if (const Status deleted = folder.finish(); !deleted.ok())
        showError(u"The account \"%1\" was removed. %2"_s.arg(name, deleted.message()));
    return true;
}

} // namespace zarn
