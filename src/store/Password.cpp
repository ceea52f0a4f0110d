#include "store/Password.h"

#include <sodium.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

HashStrength g_strength = HashStrength::Interactive;

bool ready()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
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

QString hashPassword(const QString& password)
{
    if (!ready())
        return QString();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const bool minimum = g_strength == HashStrength::Minimum;
    const auto ops = minimum ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto mem = minimum ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    if (crypto_pwhash_str_alg(out, utf8.constData(), size_t(utf8.size()), ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool isPasswordHash(const QString& stored)
{
    return stored.startsWith(u"$argon2id$"_s);
}

PasswordCheck checkPassword(const QString& stored, const QString& typed)
{
    PasswordCheck check;
    if (isPasswordHash(stored)) {
        if (!ready())
            return check;
        const QByteArray hash = stored.toLatin1();
        const QByteArray utf8 = typed.toUtf8();
        check.matches = crypto_pwhash_str_verify(hash.constData(), utf8.constData(),
                                                 size_t(utf8.size())) == 0;
        return check;
    }
    check.matches = !stored.isEmpty() && constantTimeEqual(stored.toUtf8(), typed.toUtf8());
    check.needsUpgrade = check.matches;
    return check;
}

} // namespace zarn
