#pragma once

#include "store/Status.h"
#include "sync/SyncAccount.h"

#include <QString>
#include <optional>

namespace zarn {

// Where the server password of a sync account is kept: in the desktop's
// secret service (libsecret) when there is one, else sealed in the user's
// folder when the user protects the data, else nowhere (asked at each
// sync). Never in the clear. Every call may block on the session bus:
// call from a worker thread.
enum class SecretPlace { SecretService, ProtectedFolder, Nowhere };

// Where storeServerPassword() would keep it for this user now.
SecretPlace secretPlaceFor(const QString& userFolder);

// Keeps the password of `account` (its server and user name) for the Zarn
// user of `userFolder`; `where` says where it went (Nowhere: it was not kept).
Status storeServerPassword(const QString& userFolder, const SyncAccount& account, const QString& password,
                           SecretPlace* where = nullptr);
// The kept password, if any.
std::optional<QString> storedServerPassword(const QString& userFolder, const SyncAccount& account);
// Forgets it wherever it is kept.
void forgetServerPassword(const QString& userFolder, const SyncAccount& account);

} // namespace zarn
