#pragma once

#include "store/Status.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

namespace zarn {

// What the last sync left of one server object: its ETag, the record of
// the user's book it stands for (by its identity, the object's UID, and its
// key then: a contact's name, a task's subject) with that record's print as
// it was then, and the server's copy of the object, so an edit in Zarn
// changes only Zarn's fields of it and a merge knows what each side changed.
struct SyncedItem
{
    // The ETag the server gave; empty while an object Zarn made is not yet
    // known to be on the server (it is sent again at the next sync).
    QByteArray etag;
    QString key;       // empty: the object holds nothing Zarn shows
    QByteArray print;  // contactPrint()/taskPrint() of the record then
    QByteArray copy;   // the object's bytes as on the server
    QString uid = {};  // the object's UID: the identity of the record it stands for
    // What the book's name of the record adds to the server's (" (server
    // copy)" when the name was taken when it came in); never sent.
    QString suffix = {};
};

// One collection's bookkeeping: by href path (as encoded on the wire).
struct CollectionState
{
    QUrl url;
    QByteArray token; // the sync-token of the last complete listing
    QByteArray ctag;  // the collection's tag when that listing began (empty: the server has none)
    QHash<QString, SyncedItem> items;
};

struct SyncState
{
    CollectionState contacts;
    CollectionState tasks;
};

// "syncstate.dat" in `userFolder` (sealed with the rest of a protected folder).
QString syncStatePath(const QString& userFolder);

// A missing file is an empty state; a damaged one is an error (the sync
// then starts again from a full listing rather than guess).
Status loadSyncState(const QString& path, SyncState& state);
// Replaces the file atomically.
Status saveSyncState(const QString& path, const SyncState& state);

} // namespace zarn
