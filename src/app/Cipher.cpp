#include "app/Cipher.h"

#include "app/AppState.h"
#include "store/FieldCipher.h"
#include "platform/Ansi.h"
#include "store/Password.h"

namespace zarn {

QByteArray EncryptField(const QString& text)
{
    AppState& s = appState();
    return encipherText(text, *s.platform.random, *s.platform.clock);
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
    AppState& s = appState();
    return storedPasswordField(password, kind, *s.platform.random, *s.platform.clock);
}

} // namespace zarn
