#pragma once

#include "store/Status.h"

#include <QString>
#include <QStringList>
#include <QUrl>

namespace zarn {

// A user's sync account: which server, as whom, which address book and
// task list, and how often. Kept in "sync.set" in the user's folder (sealed
// with the rest when the folder is protected). Never holds the password.
struct SyncAccount
{
    QUrl server;          // as typed: https://host/..., or http:// for this machine
    QString userName;
    QUrl addressBook;     // the collection; empty: contacts are not synced
    QUrl taskList;        // the collection; empty: tasks are not synced
    bool onSignIn = true; // sync when the user signs in
    int everyMinutes = 0; // 0 (off), 5, 15 or 60
    QStringList trustedFingerprints; // self-signed certificates the user accepted (hex SHA-256)

    bool configured() const { return server.isValid() && !server.isEmpty() && (!addressBook.isEmpty() || !taskList.isEmpty()); }
    bool operator==(const SyncAccount&) const = default;
};

// "sync.set" in `userFolder`.
QString syncAccountPath(const QString& userFolder);

// The account, or a default one (not configured) when there is no file.
// A damaged file reads as far as it can be read.
// `problem`, when given, says why a file that is there was not read (in a
// protected folder, a plain one that someone else put there).
SyncAccount loadSyncAccount(const QString& userFolder, QString* problem = nullptr);
Status saveSyncAccount(const QString& userFolder, const SyncAccount& account);

} // namespace zarn
