#pragma once

#include <QByteArray>
#include <QString>

namespace zarn {

// Enciphers a text for storage; every character is kept.
QByteArray EncryptField(const QString& text);

// The plain text of a stored field.
QString DecryptField(QByteArrayView field);

// The stored form of a password: its Argon2id hash, enciphered. Empty when
// hashing failed.
// A protected account's hash is bound to its protection (Password.h).
enum class AccountKind;
QByteArray storedPasswordField(const QString& password, AccountKind kind);
QByteArray storedPasswordField(const QString& password);

// Checks a typed password against a stored password field, which holds an
// enciphered hash or, in older data, the enciphered plain password.
// Hashing and checking on the window's thread run beside it: the window
// keeps painting, and waits with user input until they are done.
struct PasswordCheck;
PasswordCheck checkPasswordField(QByteArrayView storedField, const QString& typed);

} // namespace zarn
