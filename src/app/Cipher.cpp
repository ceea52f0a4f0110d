#include "app/Cipher.h"

#include "app/AppState.h"
#include "platform/Ansi.h"
#include "store/Password.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn {

QByteArray EncryptField(const QString& text)
{
    AppState& s = appState();
    const Enciphered stored = encipherText(text, *s.platform.random, *s.platform.clock, s.FoldTable);
    s.FoldWarned = stored.folded;
    if (stored.folded) {
        s.platform.dialogs->messageBox(
            u"Higher ASCII Character(s) detected, can't encrypt it, substituting character."_s,
            u"Encryption Error"_s, MsgStyle::Critical);
    }
    return stored.field;
}

QString DecryptField(QByteArrayView field)
{
    return decipherText(field);
}

QByteArray storedPasswordField(const QString& password)
{
    const QString hash = hashPassword(password);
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
