#pragma once

#include "interop/FieldEncipher.h"
#include "sync/DavClient.h"
#include "sync/SyncAccount.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace zarn {

// How far a sync has come, for a status line: "Sending contacts 120 of 400".
struct SyncProgress
{
    QString step;
    qsizetype done = 0;
    qsizetype total = 0;
};

// What a sync did, one side at a time.
struct SyncCounts
{
    int added = 0;
    int changed = 0;
    int deleted = 0;
    bool any() const { return added || changed || deleted; }
};

struct [[nodiscard]] SyncOutcome
{
    DavError error = DavError::None;
    QString message;        // what failed, for the user
    QByteArray fingerprint; // with DavError::Certificate: to show and accept
    SyncCounts intoZarn;    // records written into the user's books
    SyncCounts toServer;    // records sent to the server
    int conflicts = 0;      // both sides changed one record: both kept
    bool contactsChanged = false; // the address book was written
    bool tasksChanged = false;    // the to-do list was written
    // Objects of the server the sync did not read, each said in a sentence
    // that names it and why (larger than Zarn reads); the next sync tries
    // them again.
    QStringList notRead;
    // Records the server refused to take, each said in a sentence that
    // names it and gives the server's reason; they are not synced, and the
    // next sync sends them again.
    QStringList refused;
    bool ok() const { return error == DavError::None; }
    // One line for the status line: "Synced: 3 in, 2 out, 1 conflict (both
    // versions kept)." (and what was not read or refused) or "Sync failed:
    // ...".
    QString summary() const;
};

struct SyncRequest
{
    QString userFolder; // signed in (and unlocked when protected)
    SyncAccount account;
    QString password;   // the server password
    Encipher encipher;  // for the fields written into the books
    const std::atomic_bool* cancel = nullptr;
    std::function<void(const SyncProgress&)> progress; // called on the sync's thread
};

// Two-way sync of the user's contacts and tasks with the account's
// collections. Blocking: run it off the window's thread. The folder lock is
// taken only while a book is written; the bookkeeping beside the books
// makes a sync that was cut off (cancel, network, crash) finish its work at
// the next one, nothing lost or doubled.
SyncOutcome runSync(const SyncRequest& request);

} // namespace zarn
