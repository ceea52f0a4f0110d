#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zarn {

class Clock;
class Random;

// Passwords are kept as Argon2id hash strings inside their enciphered
// field. Older data holds the enciphered plain password; it still matches
// and is reported as needing an upgrade.
enum class HashStrength { Interactive, Minimum /* tests only */ };
void setHashStrength(HashStrength strength);
HashStrength hashStrength();

// An Argon2id hash string of `password`, or the empty text if hashing
// failed (out of memory).
// A protected account's hash is bound to its protection: it is made over
// the password and a mark of it, so an entry whose mark was taken away no
// longer matches the password, and the sign-in never takes the account for
// an unprotected one.
enum class AccountKind
{
    Plain,
    Protected,
};
QString hashPassword(const QString& password, AccountKind kind = AccountKind::Plain);

bool isPasswordHash(const QString& stored);
// The deciphered field is a protected account's hash.
bool isProtectedAccountHash(const QString& stored);

struct PasswordCheck
{
    bool matches = false;
    bool needsUpgrade = false;     // matched an older plain password
    bool protectedAccount = false; // the entry is a protected account's
    bool damaged = false;          // a hash with costs Zarn never sets: not tried
};

// Said of an entry whose hash has costs Zarn never sets (%1: the user).
inline const QString kDamagedHash = QStringLiteral(
    "The password entry of \"%1\" in \"user.dat\" was changed: it asks for more work than Zarn ever sets, "
    "so it is not tried. The superuser can give the account a new password.");

// `stored` is the deciphered password field.
PasswordCheck checkPassword(const QString& stored, const QString& typed);

// The stored form of a password: its hash, enciphered as every field is.
// Empty when hashing failed. Hashing and checking called on the
// application's thread run beside it (platform/Beside.h).
QByteArray storedPasswordField(const QString& password, AccountKind kind, Random& random, const Clock& clock);
// Checks a typed password against a stored password field, which holds an
// enciphered hash or, in older data, the enciphered plain password.
PasswordCheck checkPasswordField(QByteArrayView storedField, const QString& typed);

} // namespace zarn
