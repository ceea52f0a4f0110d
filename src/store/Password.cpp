/*
 * Turns passwords into Argon2id hash strings with libsodium and checks typed passwords against
 * stored ones. A protected account's hash is made over the password plus a fixed mark, and the
 * result is prefixed with kProtectedMark, so the prefix and the hashed input must agree for a
 * match. Stored text not shaped like a hash is compared as an older plain password and flagged for
 * upgrade when it matches. The field functions put the field cipher around this and run the costly
 * work through besideTheWindow.
 */
#include "store/Password.h"

#include "platform/Beside.h"
#include "store/FieldCipher.h"

#include <QStringList>

#include <sodium.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Read on every hash, so a change through setHashStrength affects each later hashPassword call.
HashStrength g_strength = HashStrength::Interactive;

bool ready()
{
    // A function-local static, so sodium_init runs once, on the first call. A negative result is
    // kept, and every later hash or check then fails without trying again.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

const QString kProtectedMark = u"$zarn-protected$"_s;

// What a protected account's hash is made over.
QByteArray protectedInput(const QString& password)
{
    // sizeof counts the closing null, so minus one drops it. The leading '\0' stays and separates
    // the mark from the password bytes.
    static constexpr char kMark[] = "\0zarn protected account 1";
    return password.toUtf8() + QByteArray(kMark, sizeof kMark - 1);
}

// The hash's costs are the ones Zarn sets (the interactive limits, the
// minimum in tests): a planted hash must not hold the sign-in for minutes.
bool costsAreOurs(const QString& hash)
{
    // $argon2id$v=19$m=65536,t=2,p=1$salt$hash
    const QStringList parts = hash.split(u'$');
    // A well-formed string splits into six parts, the first one empty because the string starts
    // with '$'; the algorithm name is part 1 and the costs are part 3.
    if (parts.size() != 6 || parts.at(1) != u"argon2id"_s)
        return false;
    const QStringList costs = parts.at(3).split(u',');
    if (costs.size() != 3 || !costs.at(0).startsWith(u"m="_s) || !costs.at(1).startsWith(u"t="_s)
        || costs.at(2) != u"p=1"_s)
        return false;
    bool okMem = false;
    bool okOps = false;
    // m= is in KiB, hence the multiply by 1024 before comparing with libsodium's byte limits.
    const qulonglong kib = costs.at(0).sliced(2).toULongLong(&okMem);
    const qulonglong ops = costs.at(1).sliced(2).toULongLong(&okOps);
    return okMem && okOps && kib * 1024 >= crypto_pwhash_MEMLIMIT_MIN
           && kib * 1024 <= crypto_pwhash_MEMLIMIT_INTERACTIVE && ops >= crypto_pwhash_OPSLIMIT_MIN
           && ops <= crypto_pwhash_OPSLIMIT_INTERACTIVE;
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    // sodium_memcmp needs equal lengths, so unequal sizes return early.
    if (a.size() != b.size())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

void setHashStrength(HashStrength strength)
{
    g_strength = strength;
}

HashStrength hashStrength()
{
    return g_strength;
}

QString hashPassword(const QString& password, AccountKind kind)
{
    if (!ready())
        return QString();
    const QByteArray utf8 = kind == AccountKind::Protected ? protectedInput(password) : password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const bool minimum = g_strength == HashStrength::Minimum;
    const auto ops = minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str_alg(out, utf8.constData(), size_t(utf8.size()), ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return QString();
    const QString hash = QString::fromLatin1(out);
    return kind == AccountKind::Protected ? kProtectedMark + hash : hash;
}

bool isPasswordHash(const QString& stored)
{
    return stored.startsWith(u"$argon2id$"_s) || stored.startsWith(kProtectedMark);
}

bool isProtectedAccountHash(const QString& stored)
{
    return stored.startsWith(kProtectedMark);
}

PasswordCheck checkPassword(const QString& stored, const QString& typed)
{
    PasswordCheck check;
    if (isPasswordHash(stored)) {
        check.protectedAccount = stored.startsWith(kProtectedMark);
        // The mark is cut off first, because the cost check and libsodium see only the bare
        // argon2id string.
        const QString argon = check.protectedAccount ? stored.sliced(kProtectedMark.size()) : stored;
        // Refused before verifying, so oversized costs never run.
        if (!costsAreOurs(argon)) {
            check.damaged = true;
            return check;
        }
        // If libsodium could not start, the result reports neither a match nor damage.
        if (!ready())
            return check;
        const QByteArray hash = argon.toLatin1();
        const QByteArray utf8 = check.protectedAccount ? protectedInput(typed) : typed.toUtf8();
        check.matches = crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                                 size_t(utf8.size())) == 0;
        return check;
    }
    // An empty stored value never matches, not even an empty typed password.
    check.matches = !stored.isEmpty() && constantTimeEqual(stored.toUtf8(), typed.toUtf8());
    check.needsUpgrade = check.matches;
    return check;
}

QByteArray storedPasswordField(const QString& password, AccountKind kind, Random& random, const Clock& clock)
{
    const QString hash = besideTheWindow([&] { return hashPassword(password, kind); });
    // A failed hash gives an empty field and is never enciphered.
    if (hash.isEmpty())
        return QByteArray();
    return encipherText(hash, random, clock);
}

PasswordCheck checkPasswordField(QByteArrayView storedField, const QString& typed)
{
    const QString stored = decipherText(storedField);
    return besideTheWindow([&] { return checkPassword(stored, typed); });
}

} // namespace zarn
