#pragma once

#include "interop/FieldEncipher.h"
#include "store/Status.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

namespace zarn {

// A backup is one tar.gz archive (readable by any archive tool):
//
//     zarn-backup.txt         what it is: the user, when it was made, a digest
//     account.dat             the user's record of "user.dat", as stored
//     USERS/<user>/<file>     every file of the user's folder
//
// The folder's lock is held while the files are read, so a backup never
// holds half of a change.

// Writes a backup of `user` of the data folder to `archivePath`
// (atomically, owner-only).
Status backupUser(const QString& dataFolder, const QString& user, const QString& archivePath,
                  const QDateTime& made = QDateTime::currentDateTime());

// A backup read back and checked: only the entries above, each a plain
// file with a safe name.
struct [[nodiscard]] BackupContents
{
    QString user;
    QDateTime made;
    QByteArray digest;        // of the user's files
    QByteArray accountRecord; // one record line of "user.dat"
    QList<std::pair<QString, QByteArray>> files; // name in the user's folder, bytes
    QString error;
    bool ok() const { return error.isEmpty(); }
};
BackupContents readBackup(const QString& archivePath);

struct RestoreOptions
{
    // Restore under this name instead of the backup's (empty: the same).
    QString asUser;
    // Asked before the data of an existing account is replaced, with a
    // sentence saying what would be replaced; false leaves everything as
    // it was. Without it nothing existing is replaced.
    std::function<bool(const QString& question)> confirm;
    // Enciphers the new name into the account record when restoring under
    // another name.
    Encipher encipher;
    // A protected backup (its files sealed, its key file among them) opens
    // only with the password its key was wrapped with: asked here, with a
    // prompt that says which password; nullopt is Cancel. Without it such a
    // backup is not restored.
    std::function<std::optional<QString>(const QString& prompt)> askPassword;
    // A password the caller has already checked for the account (the
    // command line asks for it first): tried before anything is asked.
    QString knownPassword;
    // Open the restored account's protected data at once (the account
    // signed in in this program).
    bool unlockAfter = false;
};

struct [[nodiscard]] RestoreResult
{
    Status status = Status::success();
    QString user;             // the account restored
    bool accountMade = false; // it did not exist and was made from the backup
    QString safetyBackup;     // where the replaced data was saved first (if any)
};

// Restores a backup into the data folder: a new account is made from its
// record (its password is the one of the backup); an existing account's
// files are replaced after `confirm` agreed, its password and name staying
// as they are. Before anything is replaced the current files go into a
// rotating backup. The caller holds the account (AccountLock) so that no
// program has it signed in.
//
// A protected backup is checked first: its key must open with the password
// asked for, before anything is replaced. Restored into an account whose
// password is another, the key is wrapped anew for the account's password
// (asked for too), so the account keeps signing in as before. Its files
// replace the whole folder: a file the backup does not hold would be
// sealed with a key the folder no longer has.
RestoreResult restoreBackup(const QString& dataFolder, const BackupContents& backup, const RestoreOptions& options);

// ------------------------------------------------ rotating backups

// Where the rotating backups of `user` are kept: BACKUPS/<user> in the data
// folder.
QString rotatingBackupFolder(const QString& dataFolder, const QString& user);

// The rotating backups of `user`, newest first.
QStringList rotatingBackups(const QString& dataFolder, const QString& user);

inline constexpr int kRotatingBackups = 7;

// What the windows call at log-off and exit: a backup into the user's
// rotating folder, unless the newest one there holds the same files; then
// only the newest `keep` are kept. Returns the new backup's path (empty
// when none was needed) or fails.
struct [[nodiscard]] RotationResult
{
    Status status = Status::success();
    QString written;
};
RotationResult rotateBackup(const QString& dataFolder, const QString& user,
                            const QDateTime& now = QDateTime::currentDateTime(), int keep = kRotatingBackups);

// ------------------------------------------------ protection switched on

// What protecting a user's data does to their rotating backups, which held
// the same data unprotected: a protected backup is made (rotateBackup),
// then every earlier one that holds a file unprotected is deleted. A
// backup counts as protected when it holds the key file and every other
// file of it is sealed, apart from the files a protected folder keeps
// plain; one that cannot be read counts as unprotected.
struct [[nodiscard]] PlainBackupsDropped
{
    Status made = Status::success(); // the protected backup (why it could not be made)
    int deleted = 0;                 // unprotected backups deleted
    QStringList left;                // unprotected backups that could not be deleted
};
PlainBackupsDropped dropPlainBackups(const QString& dataFolder, const QString& user,
                                     const QDateTime& now = QDateTime::currentDateTime());

} // namespace zarn
