#pragma once

#include "store/FolderLock.h"
#include "store/Password.h"
#include "store/RecordFile.h"
#include "store/Status.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace zarn {

struct Installation;

// "user.dat": one record per user in the order the accounts were made, no
// placeholder record, every field enciphered.
inline constexpr int kUserFields = 5;

namespace UserField {
enum : int { Name = 0, Password = 1, RealName = 2, Date = 3, Time = 4 };
} // namespace UserField

// The longest user name; a longer answer in the name box is asked again.
inline constexpr int kMaxUserNameLength = 8;

// A user name also names the user's folder under USERS. Says why `name`
// cannot be used as such a folder name, or returns the empty text when it
// can. (The length limit and the empty name are the caller's business.)
QString userNameProblem(const QString& name);

// The rule a new account's name follows besides userNameProblem(): it does
// not begin with a dot, as the folders the program makes for its own work
// in USERS do (a new account's folder is built under userFolderBuildName()).
// Accounts an older version made with such a name keep working.
QString newUserNameProblem(const QString& name);

// The deciphered user name of a registry record.
QString userName(const Record& record);

// The index of the first record named exactly `name` (letter case
// included), or -1.
qsizetype findUser(const QList<Record>& records, const QString& name);

// One account as "user.dat" holds it, its texts deciphered.
struct Account
{
    QString name;
    QByteArray passwordField; // the enciphered hash (or an older plain password)
    QString realName;
    QString lastDate; // of the last sign-in
    QString lastTime;

    static Account of(const Record& record);
    // Checks a typed password against the entry (memory-hard: see
    // checkPasswordField).
    PasswordCheck checkPassword(const QString& typed) const;
};

// The account named `name` in the registry, or nullopt with the reason in
// `problem`: the registry cannot be read, or holds no such account.
struct AccountLookup
{
    std::optional<Account> account;
    bool registryUnreadable = false;
    QString problem;
};

// The files that the accounts of one installation share: the registry
// "user.dat", the superuser password "zarn.set" and the user folders under
// USERS. Every change of them holds the installation's lock (the program
// folder's FolderLock) from its read to its write, so two running programs
// never lose each other's accounts or sign-ins. Needs no widgets.
class UserRegistry
{
public:
    // Turns a plain text into its stored field (the caller passes the
    // process's cipher, which may warn about folded characters).
    using Encipher = std::function<QByteArray(const QString&)>;

    // The program folder (whose lock covers the shared files, and which
    // holds "zarn.set"), the registry file and the folder of user folders.
    UserRegistry(QString appPath, QString filePath, QString usersPath);
    explicit UserRegistry(const Installation& where);

    const QString& filePath() const { return m_filePath; }   // "user.dat"
    const QString& usersPath() const { return m_usersPath; } // USERS
    QString superuserPath() const;                           // "zarn.set"

    // The registry. A missing file holds no records; damaged lines are
    // skipped.
    ReadResult read() const;
    // The account named exactly `name`.
    AccountLookup find(const QString& name) const;

    // The record of an account made now: enciphered name, the given stored
    // password field, enciphered real name, the date and the time.
    static Record newRecord(const QString& name, const QByteArray& passwordField, const QString& realName,
                            const QString& date, const QString& time, const Encipher& encipher);

    // Makes an account: its record at the end of "user.dat", then its folder
    // with the template copies. All or nothing: whatever was made is taken
    // back when a later step fails. Fails with "That username is already
    // taken." when another program made the name meanwhile, and refuses a
    // name newUserNameProblem() refuses. The folder of an account is never
    // taken for the new one's build folder.
    [[nodiscard]] Status addAccount(const QString& name, const Record& record) const;

    // Records a sign-in: rewrites "user.dat" through USERS/"users.tmp" with
    // the stored date and time in every record named `name`; the first of
    // them also gets `newPasswordField` unless that is empty (a password
    // upgrade). Fails, leaving "user.dat" as it was, when the registry cannot
    // be read, holds no such record, or cannot be written.
    [[nodiscard]] Status recordSignIn(const QString& name, const QByteArray& storedDate,
                                      const QByteArray& storedTime,
                                      const QByteArray& newPasswordField = QByteArray()) const;

    // Stores a new password field in the first record named `name` (a
    // password change, or the superuser's new password for a user who
    // forgot theirs): rewrites "user.dat" through USERS/"users.tmp" under
    // the lock, so the registry holds the old field or the new one, never
    // neither. Fails, changing nothing, when there is no such record.
    [[nodiscard]] Status storePasswordField(const QString& name, const QByteArray& passwordField) const;

    // What a removal did: whether the account is gone, and a message to
    // show when something went wrong (the account may be gone even so,
    // with files left behind).
    struct [[nodiscard]] Removal
    {
        bool removed = false;
        QString problem;
    };

    // Removes an account: its folder and every record named `name`, all or
    // nothing. Refused while the account is signed in in any program.
    Removal removeAccount(const QString& name) const;

    // The stored superuser password field, nullopt when "zarn.set" holds
    // none.
    std::optional<QByteArray> superuserField() const;
    // Writes "zarn.set" anew with the stored field.
    [[nodiscard]] Status storeSuperuserField(const QByteArray& storedField) const;

private:
    Status lock(FolderLock& lock) const;
    // Takes every record named `name` out of "user.dat" through
    // USERS/"user.tmp"; the caller holds the lock.
    Status removeRecords(const QString& name) const;

    QString m_appPath;
    QString m_filePath;
    QString m_usersPath;
};

} // namespace zarn
