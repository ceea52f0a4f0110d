/*
 * Connects the local address book and to-do list to sync. readSyncContacts and readSyncTasks turn
 * a book into entries by key (first and last name for contacts, subject for tasks), each with a
 * print. applyContactChanges and applyTaskChanges write a batch of sync changes back under a
 * folder lock. Applying reads the file into an image and a Held index, then lets decide pick the
 * changes that can go through. It then encodes the records those changes write, writes task facts,
 * then record identities, and finally rewrites the book with replaced and removed records kept in
 * the bin. Each change's done flag tells the caller whether it took effect, and a failed write
 * clears every flag.
 */
#include "sync/SyncBooks.h"

#include "address/AddressBook.h"
#include "store/Bin.h"
#include "store/FieldCipher.h"
#include "store/FolderLock.h"
#include "store/RecordFile.h"
#include "todo/TaskFactsFile.h"
#include "todo/ToDoBook.h"

#include <QSet>

#include <deque>
#include <map>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

SyncTask syncTaskOf(const TodoTask& t)
{
    return SyncTask{t.subject, t.text, t.priority, t.facts, t.uid};
}

// The records of a book read under the lock for a change: each record's
// key, and the print of the first record of each key.
struct Held
{
    QHash<QString, QList<qsizetype>> indices; // key -> records, in file order
    QHash<QString, QByteArray> firstPrint;
    QHash<qsizetype, Record> records;         // as stored: what the bin keeps
    // True when the file already holds a placeholder record; rewrite adds one at the head only
    // when it does not.
    bool hasPlaceholder = false;
};

// Decides what becomes of each change against the records held: which
// records are replaced (by the change's index), dropped, and what is added.
template<typename Item>
struct Decided
{
    std::map<qsizetype, qsizetype> replaced; // record -> change
    QSet<qsizetype> dropped;
    QList<std::pair<qsizetype, qsizetype>> identified; // (first record, change)
    QList<qsizetype> added;                  // changes, in order
    // The records as stored before the change, handed to the bin: binReplaced holds replaced
    // records and binRemoved holds dropped ones.
    QList<Record> binReplaced, binRemoved;
};

// A change to an existing key goes through only if three things hold: the key is held, the print
// of its first record equals change.expected, and no earlier change in the batch claimed any of
// its records. Otherwise the change stays not done. An Add needs only a key that no held record
// and no earlier change uses.
template<typename Item>
Decided<Item> decide(const Held& held, QList<SyncLocalChange<Item>>& changes, const std::function<QString(const Item&)>& keyOf)
{
    Decided<Item> d;
    // The keys in use after the changes so far. It starts as all held keys and follows renames and
    // removals, so removing "A" and then adding "A" in the same batch lets the add go through.
    QSet<QString> taken;
    for (auto it = held.indices.cbegin(); it != held.indices.cend(); ++it)
        taken.insert(it.key());
    for (qsizetype c = 0; c < changes.size(); ++c) {
        SyncLocalChange<Item>& change = changes[c];
        // Reset first, so a change that is skipped below reads as not done even if an earlier call
        // had set the flag.
        change.done = false;
        if (change.kind == SyncLocalChange<Item>::Add) {
            const QString key = keyOf(change.item);
            if (taken.contains(key))
                continue;
            taken.insert(key);
            d.added.append(c);
            change.done = true;
            continue;
        }
        const auto it = held.indices.constFind(change.key);
        // A different expected print means the local record changed after sync last read it.
        if (it == held.indices.constEnd() || held.firstPrint.value(change.key) != change.expected)
            continue;
        bool free = true;
        // Every record of the key must be free, because a key with several records is replaced or
        // dropped as a whole.
        for (qsizetype r : *it)
            if (d.replaced.count(r) || d.dropped.contains(r))
                free = false;
        if (!free)
            continue;
        if (change.kind == SyncLocalChange<Item>::Identify) {
            // Identify writes nothing to the book; it only names the key's first record with the
            // change's uid.
            d.identified.append({it->first(), c});
        } else if (change.kind == SyncLocalChange<Item>::Replace) {
            const QString key = keyOf(change.item);
            if (key != change.key && taken.contains(key))
                continue; // a rename onto another record's key
            taken.remove(change.key);
            taken.insert(key);
            for (qsizetype r : *it) {
                // Each of the key's records is replaced by the same new record, and each old one
                // goes to the bin.
                d.replaced[r] = c;
                d.binReplaced.append(held.records.value(r));
            }
        } else {
            taken.remove(change.key);
            for (qsizetype r : *it) {
                d.dropped.insert(r);
                d.binRemoved.append(held.records.value(r));
            }
        }
        change.done = true;
    }
    return d;
}

// The identities of the records a change writes go beside the book first
// (an entry that names no record yet is ignored, so a crash before the book
// is written leaves nothing wrong behind): those the changes give, and, for
// a record replaced without one, the identity it had. Entries of records
// gone since their last write are left out.
template<typename Item>
Status writeIdentities(const RecordIds& file, const RecordIdIndex& ids,
                       const std::vector<std::pair<QByteArrayView, QByteArrayView>>& live, const Decided<Item>& d,
                       const QList<SyncLocalChange<Item>>& changes,
                       const std::function<RecordIds::Entry(qsizetype change, const QString& uid)>& entryOf,
                       const std::function<QString(qsizetype record)>& uidOfRecord,
                       const std::function<RecordIds::Entry(qsizetype record, const QString& uid)>& entryOfRecord)
{
    std::vector<RecordIds::Entry> added;
    QSet<qsizetype> named;
    // A change that replaced several records gets one entry, which named guards. Its uid is the
    // change's own, else the uid of its lowest-numbered record (the map is ordered by record),
    // else a new one.
    for (const auto& [record, c] : d.replaced) {
        if (named.contains(c))
            continue;
        named.insert(c);
        QString uid = changes.at(c).item.uid;
        if (uid.isEmpty())
            uid = uidOfRecord(record);
        added.push_back(entryOf(c, uid.isEmpty() ? newRecordUid() : uid));
    }
    // Each added record takes the change's uid, or a new one when the change has none.
    for (qsizetype c : d.added)
        added.push_back(entryOf(c, changes.at(c).item.uid.isEmpty() ? newRecordUid() : changes.at(c).item.uid));
    for (const auto& [record, c] : d.identified)
        added.push_back(entryOfRecord(record, changes.at(c).item.uid));
    return file.add(ids, live, added);
}

// Rewrites the book: replaced records in place, dropped ones out, added
// ones at the end; the bin keeps what went.
template<typename Item>
Status rewrite(const QString& dataPath, const QString& tempPath, const RecordFileImage& image, const Held& held,
               const Decided<Item>& d, BinKind kind, const Record& placeholder,
               const QHash<qsizetype, Record>& encoded)
{
    // With nothing to replace, drop or add, neither the bin nor the book is touched.
    if (d.replaced.empty() && d.dropped.isEmpty() && d.added.isEmpty())
        return Status::success();
    QString binId;
    BinKeeping replacedBin(dataPath);
    // The bin is kept before the book changes, and the same binId is passed to both keepings. If
    // the second keeping fails, the first is settled with that failure. After the rewrite, both
    // are settled with the rewrite's status.
    if (Status kept = replacedBin.keep(kind, true, d.binReplaced, binId); !kept.ok())
        return kept;
    BinKeeping removedBin(dataPath);
    if (Status kept = removedBin.keep(kind, false, d.binRemoved, binId); !kept.ok()) {
        replacedBin.settle(kept);
        return kept;
    }
    QList<Record> tail;
    for (qsizetype c : d.added)
        tail.append(encoded.value(c));
    // A placeholder record goes at the head only when the file had none.
    const QList<Record> head = held.hasPlaceholder ? QList<Record>{} : QList<Record>{placeholder};
    // The callback is asked for each record index: dropped records go, replaced records take the
    // encoded record of their change, and the rest are kept as stored.
    const EditResult edit = image.rewrite(dataPath, tempPath, [&](qsizetype i) {
        if (d.dropped.contains(i))
            return RecordEdit::drop();
        const auto it = d.replaced.find(i);
        return it == d.replaced.end() ? RecordEdit::keep() : RecordEdit::replace(*encoded.constFind(it->second));
    }, head, tail);
    removedBin.settle(edit.status);
    replacedBin.settle(edit.status);
    return edit.status;
}

} // namespace

QString contactKey(const Contact& c)
{
    // The NUL separator keeps names apart. ("Ann", "aLee") and ("Anna", "Lee") give different
    // keys, while plain joining would give "AnnaLee" for both.
    return c.firstName + QChar(u'\0') + c.lastName;
}

QString taskKey(const SyncTask& t)
{
    // Tasks are keyed by subject alone, so two tasks with one subject share a key.
    return t.subject;
}

SyncLocal<Contact> readSyncContacts(const QString& addressPath)
{
    SyncLocal<Contact> out;
    // If the identities cannot be read, the function returns with that error and no entries.
    const RecordIdIndex ids = AddressBook(addressPath).identities(&out.error);
    if (!out.error.isEmpty())
        return out;
    const ReadResult read = scanRecords(addressPath, AddressBook::kFieldCount, [&](qsizetype, const FieldView* r) {
        if (AddressBook::isPlaceholder(r))
            return;
        Contact c = AddressBook::contactOf(r);
        QString key = contactKey(c);
        // Only the first record of a key is kept. This matches Held.firstPrint, which
        // applyContactChanges compares against a change's expected print.
        if (out.byKey.contains(key))
            return;
        c.uid = AddressBook::uidOf(ids, r);
        // A uid met twice keeps the key it was first seen with.
        if (!c.uid.isEmpty() && !out.keyByUid.contains(c.uid))
            out.keyByUid.insert(c.uid, key);
        out.order.append(key);
        out.byKey.insert(std::move(key), {c, contactPrint(c)});
    });
    // A scan error keeps the entries read so far alongside the error.
    if (!read.ok())
        out.error = read.error;
    return out;
}

SyncLocal<SyncTask> readSyncTasks(const QString& todoPath)
{
    SyncLocal<SyncTask> out;
    const TodoTasks tasks = ToDoBook(todoPath).read();
    if (!tasks.ok()) {
        out.error = tasks.error;
        return out;
    }
    for (const TodoTask& t : tasks.tasks) {
        SyncTask s = syncTaskOf(t);
        QString key = taskKey(s);
        // As with contacts, only the first task of a subject is kept, matching firstPrint when
        // applying.
        if (out.byKey.contains(key))
            continue;
        if (!s.uid.isEmpty() && !out.keyByUid.contains(s.uid))
            out.keyByUid.insert(s.uid, key);
        out.order.append(key);
        QByteArray print = taskPrint(s);
        out.byKey.insert(std::move(key), {std::move(s), std::move(print)});
    }
    return out;
}

Status applyContactChanges(const QString& addressPath, QList<SyncLocalChange<Contact>>& changes, const Encipher& encipher)
{
    // An empty batch succeeds without taking the lock.
    if (changes.isEmpty())
        return Status::success();
    const AddressBook book(addressPath);
    FolderLock lock;
    if (Status locked = lockForChange(lock, addressPath, book.tempPath()); !locked.ok())
        return locked;
    const RecordIds idFile = RecordIds::ofAddressBook(addressPath);
    removeLeftover(idFile.tempPath());
    QString idError;
    const RecordIdIndex ids = book.identities(&idError);
    if (!idError.isEmpty())
        return Status::failure(u"The contacts' identities could not be read: "_s + idError);
    std::vector<std::pair<QByteArrayView, QByteArrayView>> live;
    RecordFileImage image;
    Held held;
    const ReadResult read = image.read(addressPath, AddressBook::kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (AddressBook::isPlaceholder(r)) {
            held.hasPlaceholder = true;
            return;
        }
        // Holds the stored first and last name fields of each real record; writeIdentities uses
        // these to leave out entries of records that are gone.
        live.emplace_back(r[AddressBook::FirstName].text, r[AddressBook::LastName].text);
        const Contact c = AddressBook::contactOf(r);
        const QString key = contactKey(c);
        auto& list = held.indices[key];
        if (list.isEmpty())
            held.firstPrint.insert(key, contactPrint(c));
        list.append(i);
        // The stored record serves both the bin and the uid lookup of a replaced record.
        held.records.insert(i, sharedRecord(r, AddressBook::kFieldCount));
    });
    if (!read.ok())
        return Status::failure(read.error);
    const Decided<Contact> d = decide<Contact>(held, changes, contactKey);
    QHash<qsizetype, Record> encoded;
    // Only done Replace and Add changes need an encoded record; Identify and Remove write none to
    // the book.
    for (qsizetype c = 0; c < changes.size(); ++c)
        if (changes.at(c).done && (changes.at(c).kind == SyncLocalChange<Contact>::Replace
                                   || changes.at(c).kind == SyncLocalChange<Contact>::Add))
            encoded.insert(c, AddressBook::record(changes.at(c).item, encipher));
    const Status named = writeIdentities<Contact>(
        idFile, ids, live, d, changes,
        [&](qsizetype c, const QString& uid) { return AddressBook::identityEntry(encoded.value(c), encipher(uid)); },
        [&](qsizetype record) {
            const Record r = held.records.value(record);
            // A replaced record's current uid is looked up by its stored name fields.
            return ids.uidOf(r.at(AddressBook::FirstName).text, r.at(AddressBook::LastName).text);
        },
        [&](qsizetype record, const QString& uid) {
            return AddressBook::identityEntry(held.records.value(record), encipher(uid));
        });
    if (!named.ok()) {
        // The book has not been rewritten at this point, so no change counts as done.
        for (auto& c : changes)
            c.done = false;
        return named;
    }
    const Status written = rewrite<Contact>(addressPath, book.tempPath(), image, held, d, BinKind::Contact,
                                            AddressBook::placeholder(), encoded);
    if (!written.ok())
        for (auto& c : changes)
            c.done = false;
    return written;
}

Status applyTaskChanges(const QString& todoPath, QList<SyncLocalChange<SyncTask>>& changes, const Encipher& encipher)
{
    if (changes.isEmpty())
        return Status::success();
    const ToDoBook book(todoPath);
    const TaskFactsFile factsFile(todoPath);
    FolderLock lock;
    if (Status locked = lockForChange(lock, todoPath, book.tempPath()); !locked.ok())
        return locked;
    removeLeftover(factsFile.tempPath());
    const RecordIds idFile = RecordIds::ofToDoList(todoPath);
    removeLeftover(idFile.tempPath());
    QString idError;
    const RecordIdIndex ids = book.identities(&idError);
    if (!idError.isEmpty())
        return Status::failure(u"The tasks' identities could not be read: "_s + idError);
    // live holds views into these prints. A deque keeps existing elements in place when pushed at
    // the back, so the earlier views remain valid.
    std::deque<QByteArray> prints; // stays where it is as it grows
    std::vector<std::pair<QByteArrayView, QByteArrayView>> live;
    // The tasks with their facts, by record, for the prints.
    const TodoTasks tasks = book.read();
    if (!tasks.ok())
        return Status::failure(tasks.error);
    QHash<qsizetype, QByteArray> printByRecord;
    QHash<qsizetype, TaskFacts> factsByRecord;
    for (const TodoTask& t : tasks.tasks) {
        // The print is made from the whole task, facts included, as readSyncTasks makes it, so
        // firstPrint compares like with like against a change's expected print.
        printByRecord.insert(t.record, taskPrint(syncTaskOf(t)));
        if (!t.facts.isEmpty())
            factsByRecord.insert(t.record, t.facts);
    }
    RecordFileImage image;
    Held held;
    const ReadResult read = image.read(todoPath, ToDoBook::kFieldCount, [&](qsizetype i, const FieldView* r) {
        // A record whose first field equals kDummy is the placeholder and is left out of every
        // index.
        if (r[0].text == QByteArrayView(kDummy)) {
            held.hasPlaceholder = true;
            return;
        }
        prints.push_back(ToDoBook::identityText(r[1].text));
        live.emplace_back(r[0].text, QByteArrayView(prints.back()));
        // The key is the deciphered subject field, the same value taskKey gives.
        const QString key = decipherText(r[0].text);
        auto& list = held.indices[key];
        if (list.isEmpty())
            held.firstPrint.insert(key, printByRecord.value(i));
        list.append(i);
        // binRecord adds the record's facts, so the bin keeps them along with the task.
        held.records.insert(i, binRecord(sharedRecord(r, ToDoBook::kFieldCount), factsByRecord.value(i)));
    });
    if (!read.ok())
        return Status::failure(read.error);
    const Decided<SyncTask> d = decide<SyncTask>(held, changes, taskKey);
    QHash<qsizetype, Record> encoded;
    std::vector<TaskFactsFile::Entry> newFacts;
    for (qsizetype c = 0; c < changes.size(); ++c) {
        const auto& change = changes.at(c);
        if (!change.done || change.kind == SyncLocalChange<SyncTask>::Remove
            || change.kind == SyncLocalChange<SyncTask>::Identify)
            continue;
        const SyncTask& t = change.item;
        // A priority that cannot be stored is written as 0.
        const double priority = isStorablePriority(t.priority) ? t.priority : 0;
        const QByteArray subject = encipher(t.subject);
        const QByteArray text = encipher(t.text);
        // The new record has three fields: the enciphered subject and text as quoted text, and the
        // priority as a bare field.
        encoded.insert(c, {Field::quotedText(subject), Field::quotedText(text), Field::bare(priorityField(priority))});
        if (!t.facts.isEmpty())
            newFacts.push_back({subject, textPrint(text), t.facts});
    }
    // The facts first: an entry that names no record yet is ignored, so a
    // crash before the tasks are written leaves nothing wrong behind.
    if (!newFacts.empty()) {
        TaskFactsFile::Read facts = factsFile.read();
        if (!facts.ok())
            return Status::failure(facts.error);
        std::vector<TaskFactsFile::Entry> entries = std::move(facts.entries);
        // New entries are appended to those already in the file, and the whole list is written
        // back.
        entries.insert(entries.end(), newFacts.begin(), newFacts.end());
        if (Status w = factsFile.write(entries); !w.ok())
            return w;
    }
    const Status named = writeIdentities<SyncTask>(
        idFile, ids, live, d, changes,
        [&](qsizetype c, const QString& uid) {
            const Record& r = *encoded.constFind(c);
            // The identity entry of a changed task is built from the subject and text fields of
            // its new record.
            return ToDoBook::identityEntry(r.at(0).text, r.at(1).text, encipher(uid));
        },
        [&](qsizetype record) {
            const Record r = held.records.value(record);
            // A replaced task's current uid is looked up by its stored subject and text fields.
            return ToDoBook::uidOf(ids, r.at(0).text, r.at(1).text);
        },
        [&](qsizetype record, const QString& uid) {
            const Record r = held.records.value(record);
            return ToDoBook::identityEntry(r.at(0).text, r.at(1).text, encipher(uid));
        });
    if (!named.ok()) {
        // The facts may already be written, but the book has not changed, so no change counts as
        // done.
        for (auto& c : changes)
            c.done = false;
        return named;
    }
    const Status written = rewrite<SyncTask>(todoPath, book.tempPath(), image, held, d, BinKind::Task,
                                             ToDoBook::placeholder(), encoded);
    if (!written.ok())
        for (auto& c : changes)
            c.done = false;
    return written;
}

} // namespace zarn
