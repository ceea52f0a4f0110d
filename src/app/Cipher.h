#pragma once

#include "store/Password.h"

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
QByteArray storedPasswordField(const QString& password, AccountKind kind);
QByteArray storedPasswordField(const QString& password);


} // namespace zarn
