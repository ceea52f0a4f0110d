#pragma once

#include <QString>

namespace zarn {

// The dialogue of account creation: user name, real name and password in
// input boxes, then the registry record, the folder and the template
// copies. All or nothing: whatever was made is taken back when a later
// step fails, and the user is told. True when an account was made.
bool createAccount();

// The dialogue of account removal for `name`: the superuser password, the
// question, then the user's folder and record go. True when removed.
bool removeAccount(const QString& name);

// The superuser's way out of a forgotten password for `name`: after the
// superuser password, an unprotected account gets a new password (asked
// twice, with the rules of account creation). The data of a protected
// account is sealed with a key that only the user's own password opens, so
// there the program says so and offers removal only. True when the
// account changed (a new password, or removed).
bool resetPassword(const QString& name);

} // namespace zarn
