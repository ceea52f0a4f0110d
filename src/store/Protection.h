#pragma once

#include "store/Status.h"

#include <QString>
#include <QStringList>
#include <future>
#include <memory>

namespace zarn {

// Opt-in protection of a user's data with their password. A protected
// folder holds a key file with the folder's random data key, wrapped by a
// key derived from the password (Argon2id with its own salt, never the
// verification hash kept in the registry). While the folder is unlocked,
// every read and write of its record files seals and unseals transparently
// (see RecordFile.h); a locked protected folder reads as damaged, never as
// plain text.

// The user's folder holds a wrapped data key: its record files are sealed.
bool isProtected(const QString& userFolder);

// Switches protection on: makes a random data key, wraps it with a key
// derived from `password`, then reseals every record file. Resumable: a
// switch cut short by a crash is finished by calling it again (or by the
// next unlock). The caller holds the account. The folder stays unlocked.
Status protectFolder(const QString& userFolder, const QString& password);

// Switches it off: every file back to today's plain bytes, the key file
// last. The folder is locked afterwards (nothing left to keep).
Status unprotectFolder(const QString& userFolder, const QString& password);

// At sign-in: unwraps the data key and keeps it in memory (locked, wiped on
// release) for this folder; every read and write of the folder's record
// files then seals and unseals transparently. A wrong password gives an
// error and keeps nothing. An unprotected folder: success, nothing kept.
// What the account's registry entry says of its protection: a protected
// account whose key file or manifest is gone is damage, never plain.
enum class KnownProtection
{
    Unknown,   // an older entry: the folder tells
    Protected, // the entry says so (its password hash is bound to it)
};
Status unlockFolder(const QString& userFolder, const QString& password,
                    KnownProtection known = KnownProtection::Unknown);

// unlockFolder() in two steps, for a sign-in: the key is unwrapped on
// another thread from construction on, beside the sign-in's own password
// check (each a memory-hard derivation; two cores do both at once), and
// finish() then keeps it and finishes a switch as unlockFolder() does.
// Dropped before finish(), it keeps nothing. An empty folder: finish()
// succeeds and does nothing.
struct UnlockWork;
class PendingUnlock
{
public:
    PendingUnlock(const QString& userFolder, const QString& password);
    ~PendingUnlock();
    PendingUnlock(const PendingUnlock&) = delete;
    PendingUnlock& operator=(const PendingUnlock&) = delete;

    [[nodiscard]] Status finish(KnownProtection known = KnownProtection::Unknown);

private:
    QString m_folder;
    std::future<std::shared_ptr<UnlockWork>> m_work;
};

// At log-off / exit: forgets the key (the memory is wiped).
void lockFolder(const QString& userFolder);

// Password change, in two phases so that a crash at any point leaves a
// password that works: (1) addPasswordWrap adds a wrap of the same data key
// for `newPassword` beside the existing one (the key file may hold two
// wraps) and chooses the next data key, sealed with the current one; (2)
// after the caller has written the new verification hash, dropOtherWraps
// reseals every file with the next key and keeps only its wrap for
// `keptPassword`. The old password, and a copy of the old key file, then
// open nothing written after the change. A change cut short is finished by
// the next unlock. Both succeed at once on an unprotected folder.
Status addPasswordWrap(const QString& userFolder, const QString& oldPassword, const QString& newPassword);
Status dropOtherWraps(const QString& userFolder, const QString& keptPassword);

// The files of a protected folder that are not sealed (and not the key
// file): someone else put them there; none is ever read. Empty for an
// unprotected folder.
QStringList unsealedFiles(const QString& userFolder);

// Whether the folder's data key is held (signed in, or protected just now).
bool isUnlocked(const QString& userFolder);

// The key file's name in a user's folder ("key.dat").
QString protectionKeyFileName();

// For restoring a backup, which carries the key file among the folder's
// files: whether `password` unwraps the data key of the key file's bytes.
Status checkKeyFile(const QByteArray& keyFile, const QString& password);
// The key file's bytes wrapped for `newPassword` alone, the data key
// unwrapped with `oldPassword` (a backup restored into an account that
// keeps its own password).
Status rewrapKeyFile(QByteArray& keyFile, const QString& oldPassword, const QString& newPassword);

// Seals the plain files of an unlocked protected folder, which the caller
// has just written there itself (what a restore of an unprotected backup
// put there). An unprotected or locked folder: nothing to do.
Status sealPlainFiles(const QString& userFolder);

} // namespace zarn
