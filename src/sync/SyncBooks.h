#pragma once

#include "interop/FieldEncipher.h"
#include "store/Status.h"
#include "sync/SyncRecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace zarn {

// The records of a user's book as sync sees them: by key (a contact's
// name, a task's subject), the first record of each key (a book's save
// acts on every record of a key at once, so later ones follow the first).
template<typename Item>
struct SyncLocal
{
    struct Entry
    {
        Item item;
        QByteArray print;
    };
    QHash<QString, Entry> byKey;
    QHash<QString, QString> keyByUid; // identity -> key, for records that have one
    QList<QString> order; // keys in file order
    QString error;        // the book could not be read
};

// A change sync makes to a book. Replace and Remove act on every record of
// `key`, and only while its first record still has `expected` as its print
// (the user may have changed it since the sync looked): otherwise the
// change is left out and `done` stays false, for the next sync to see. Add
// appends a record whose key is new, and is left out when the key is taken.
// Identify gives the records of `key` the identity `item.uid` without
// rewriting them. Replace and Add write `item.uid` beside the record (a
// Replace without one keeps the record's own).
template<typename Item>
struct SyncLocalChange
{
    enum Kind { Replace, Remove, Add, Identify };
    Kind kind = Add;
    QString key;
    QByteArray expected;
    Item item;
    bool done = false;
};

QString contactKey(const Contact& contact);
QString taskKey(const SyncTask& task);

SyncLocal<Contact> readSyncContacts(const QString& addressPath);
SyncLocal<SyncTask> readSyncTasks(const QString& todoPath);

// Writes the changes into the book in one atomic rewrite under the folder's
// lock (held only for that); replaced and removed records go to the bin.
// Tasks' due dates and done states are written beside them.
Status applyContactChanges(const QString& addressPath, QList<SyncLocalChange<Contact>>& changes,
                           const Encipher& encipher);
Status applyTaskChanges(const QString& todoPath, QList<SyncLocalChange<SyncTask>>& changes,
                        const Encipher& encipher);

} // namespace zarn
