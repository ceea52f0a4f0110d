#pragma once

#include <QString>

namespace zarn {

// Passwords are kept as Argon2id hash strings inside their enciphered
// field. Older data holds the enciphered plain password; it still matches
// and is reported as needing an upgrade.
enum class HashStrength { Interactive, Minimum /* tests only */ };
void setHashStrength(HashStrength strength);
HashStrength hashStrength();

// An Argon2id hash string of `password`, or the empty text if hashing
// failed (out of memory).
QString hashPassword(const QString& password);

bool isPasswordHash(const QString& stored);

struct PasswordCheck
{
    bool matches = false;
    bool needsUpgrade = false; // matched an older plain password
};

// `stored` is the deciphered password field.
PasswordCheck checkPassword(const QString& stored, const QString& typed);

} // namespace zarn
