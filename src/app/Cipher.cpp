/*
 * Binds the store's field cipher and password hashing to the platform's random source and clock,
 * so callers pass only text. A password given without a kind is stored as a plain account's.
 */
#include "app/Cipher.h"

#include "app/AppState.h"
#include "store/FieldCipher.h"
#include "platform/Ansi.h"
#include "store/Password.h"

namespace zarn {

QByteArray EncryptField(const QString& text)
{
    return encipherText(text, *platform().random, *platform().clock);
}

QString DecryptField(QByteArrayView field)
{
    return decipherText(field);
}

QByteArray storedPasswordField(const QString& password)
{
    return storedPasswordField(password, AccountKind::Plain);
}

QByteArray storedPasswordField(const QString& password, AccountKind kind)
{
    return storedPasswordField(password, kind, *platform().random, *platform().clock);
}

} // namespace zarn
