#include "app/Cipher.h"

#include "app/AppState.h"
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
    const QString hash = hashPassword(password, kind);
    if (hash.isEmpty())
        return QByteArray();
    return EncryptField(hash);
}

PasswordCheck checkPasswordField(QByteArrayView storedField, const QString& typed)
{
    return checkPassword(DecryptField(storedField), typed);
}

void InitFoldTable()
{
    zarn::InitFoldTable(appState().FoldTable);
}

} // namespace zarn
