#include "sync/SyncPlan.h"

#include "todo/ToDoBook.h"

#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

QString pathOf(const QUrl& url)
{
    return url.path(QUrl::FullyEncoded);
}

bool ContactSide::sameUnit(const Contact& a, const Contact& b, int unit)
{
    switch (unit) {
    case 0: return a.firstName == b.firstName && a.lastName == b.lastName;
    case 1: return a.street == b.street;
    case 2: return a.city == b.city;
    case 3: return a.state == b.state;
    case 4: return a.zipCode == b.zipCode;
    case 5: return a.areaCode == b.areaCode && a.phoneNum == b.phoneNum;
    case 6: return a.email == b.email;
    case 7: return a.webSite == b.webSite;
    }
    return true;
}

void ContactSide::takeUnit(Contact& into, const Contact& from, int unit)
{
    switch (unit) {
    case 0: into.firstName = from.firstName, into.lastName = from.lastName; break;
    case 1: into.street = from.street; break;
    case 2: into.city = from.city; break;
    case 3: into.state = from.state; break;
    case 4: into.zipCode = from.zipCode; break;
    case 5: into.areaCode = from.areaCode, into.phoneNum = from.phoneNum; break;
    case 6: into.email = from.email; break;
    case 7: into.webSite = from.webSite; break;
    }
}

bool TaskSide::sameUnit(const SyncTask& a, const SyncTask& b, int unit)
{
    switch (unit) {
    case 0: return a.subject == b.subject;
    case 1: return a.text == b.text;
    case 2: return priorityField(a.priority) == priorityField(b.priority);
    case 3: return a.facts.dueKey() == b.facts.dueKey();
    case 4: return a.facts.done == b.facts.done;
    }
    return true;
}

void TaskSide::takeUnit(SyncTask& into, const SyncTask& from, int unit)
{
    switch (unit) {
    case 0: into.subject = from.subject; break;
    case 1: into.text = from.text; break;
    case 2: into.priority = from.priority; break;
    case 3: into.facts.dueDate = from.facts.dueDate, into.facts.dueTime = from.facts.dueTime; break;
    case 4: into.facts.done = from.facts.done, into.facts.completed = from.facts.completed; break;
    }
}

namespace {

template<typename Side>
class Planner
{
public:
    using Item = typename Side::Item;
    using Change = SyncLocalChange<Item>;
    using Entry = typename SyncLocal<Item>::Entry;
    using Count = typename PlannedChange<Item>::Count;

    Planner(const SyncLocal<Item>& local, const QHash<QString, RemoteEntry>& remote,
            const QHash<QString, SyncedItem>& known, const PlanContext& context)
        : m_local(local), m_remote(remote), m_known(known), m_context(context)
    {
        m_plan.items = known;
        for (const QString& k : local.order)
            m_taken.insert(k);
    }

    SyncPlan<Item> run();

private:
    // The record of the book that stands for a known object: by identity,
    // or by name when the record's identity is one nobody else knows.
    const Entry* claim(const SyncedItem& s, QString& key)
    {
        if (!s.uid.isEmpty()) {
            const auto k = m_local.keyByUid.constFind(s.uid);
            if (k != m_local.keyByUid.cend() && !m_claimed.contains(*k)) {
                key = *k;
                m_claimed.insert(key);
                return &*m_local.byKey.constFind(key);
            }
        }
        return claimByName(s.key, key);
    }
    const Entry* claimByName(const QString& name, QString& key)
    {
        const auto m = m_local.byKey.constFind(name);
        if (m == m_local.byKey.cend() || m_claimed.contains(name)
            || (!m->item.uid.isEmpty() && m_knownUids.contains(m->item.uid)))
            return nullptr;
        key = name;
        m_claimed.insert(key);
        return &*m;
    }

    QUrl newUrl(QString& path)
    {
        const QUrl u = m_context.url.resolved(QUrl(m_context.newUid() + Side::extension()));
        path = pathOf(u);
        return u;
    }
    QUrl urlOf(const QString& path) const { return m_context.url.resolved(QUrl::fromEncoded(path.toUtf8())); }

    // A record under a name nobody holds: `suffix`, then "suffix 2", ...;
    // `used` tells the suffix it took.
    Item unique(Item item, const QString& suffix, QString& used) const
    {
        used.clear();
        if (suffix.isEmpty() && !m_taken.contains(Side::key(item)))
            return item;
        for (int n = 1;; ++n) {
            Item renamed = item;
            used = n == 1 ? suffix : suffix.chopped(1) + u' ' + QString::number(n) + u')';
            Side::rename(renamed, used);
            if (!m_taken.contains(Side::key(renamed)))
                return renamed;
        }
    }
    // The server's record as the book shows it, and back.
    static Item shown(Item item, const QString& suffix)
    {
        if (!suffix.isEmpty())
            Side::rename(item, suffix);
        return item;
    }
    static Item sent(Item item, const QString& suffix)
    {
        if (!suffix.isEmpty())
            Side::unrename(item, suffix);
        return item;
    }

    int change(Change c, Count count, QList<std::pair<QString, SyncedItem>> learned = {})
    {
        m_plan.changes.append(PlannedChange<Item>{std::move(c), count, std::move(learned)});
        return int(m_plan.changes.size() - 1);
    }
    int add(const Item& item, Count count, QList<std::pair<QString, SyncedItem>> learned)
    {
        m_taken.insert(Side::key(item));
        return change(Change{Change::Add, {}, {}, item, false}, count, std::move(learned));
    }
    // Gives a record matched by name the object's identity.
    void identify(const QString& key, const Entry& mine, const QString& uid)
    {
        if (uid.isEmpty() || mine.item.uid == uid)
            return;
        Item named = mine.item;
        named.uid = uid;
        change(Change{Change::Identify, key, mine.print, named, false}, Count::None);
    }
    void push(Push p) { m_plan.pushes.append(std::move(p)); }

    void fromServer(const QString& path, const RemoteEntry& r);
    void bothChanged(const QString& path, const SyncedItem& s, const QString& key, const Entry& mine,
                     const RemoteEntry& r, const Item& theirs, const std::optional<Item>& base);
    void conflict(const QString& path, const SyncedItem& s, const QString& key, const Entry& mine,
                  const RemoteEntry& r, const Item& theirs);
    void knownObject(const QString& path, SyncedItem s);

    const SyncLocal<Item>& m_local;
    const QHash<QString, RemoteEntry>& m_remote;
    const QHash<QString, SyncedItem>& m_known;
    const PlanContext& m_context;
    SyncPlan<Item> m_plan;
    QSet<QString> m_claimed;   // keys of records that stand for an object
    QSet<QString> m_taken;     // keys the book will hold
    QSet<QString> m_knownUids; // identities the bookkeeping and the server hold
    QHash<QString, QString> m_remoteUids; // the identities of the server's new objects, by path
};

// An object of the server that no object of the bookkeeping stands for
// yet, brought into the book, or matched with a record already there.
template<typename Side>
void Planner<Side>::fromServer(const QString& path, const RemoteEntry& r)
{
    const auto known = m_remoteUids.constFind(path);
    const QString uid = known != m_remoteUids.cend() ? *known : Side::uidOf(r.data);
    const std::optional<Item> parsed = Side::parse(r.data, m_context.zone);
    if (!parsed) {
        // Nothing Zarn shows (a group of contacts, several tasks under one
        // UID): the server keeps it untouched.
        m_plan.items.insert(path, SyncedItem{r.etag, {}, {}, r.data, uid, {}});
        return;
    }
    const QByteArray print = Side::print(*parsed);
    QString key;
    const Entry* mine = nullptr;
    if (!uid.isEmpty()) {
        const auto k = m_local.keyByUid.constFind(uid);
        if (k != m_local.keyByUid.cend() && !m_claimed.contains(*k)) {
            key = *k;
            m_claimed.insert(key);
            mine = &*m_local.byKey.constFind(key);
            if (mine->print != print) {
                // The same record on both sides, but no bookkeeping says
                // which side changed it: both versions are kept.
                conflict(path, SyncedItem{{}, key, {}, {}, uid, {}}, key, *mine, r, *parsed);
                return;
            }
        }
    }
    if (!mine) {
        // A record of this name that the server does not know yet, with
        // the same fields: one record made on both sides.
        mine = claimByName(Side::key(*parsed), key);
        if (mine && mine->print != print) {
            m_claimed.remove(key);
            mine = nullptr;
        }
        if (mine)
            identify(key, *mine, uid);
    }
    if (mine) {
        m_plan.items.insert(path, SyncedItem{r.etag, key, print, r.data, uid, {}});
        return;
    }
    QString suffix;
    Item item = unique(*parsed, m_taken.contains(Side::key(*parsed)) ? u" (server copy)"_s : QString(), suffix);
    item.uid = uid;
    add(item, Count::Added, {{path, SyncedItem{r.etag, Side::key(item), Side::print(item), r.data, uid, suffix}}});
}

// Both sides changed the record since the last sync: the parts each
// changed land on both; a part both changed differently is a conflict.
template<typename Side>
void Planner<Side>::bothChanged(const QString& path, const SyncedItem& s, const QString& key, const Entry& mine,
                                const RemoteEntry& r, const Item& theirs, const std::optional<Item>& base)
{
    const std::optional<Item> merged = base ? mergeFields<Side>(*base, mine.item, theirs) : std::nullopt;
    if (!merged) {
        conflict(path, s, key, mine, r, theirs);
        return;
    }
    Item item = *merged;
    item.uid = s.uid;
    const QByteArray print = Side::print(item);
    const QByteArray theirPrint = Side::print(theirs);
    if (Side::key(item) != key) {
        m_taken.remove(key);
        m_taken.insert(Side::key(item));
    }
    if (print == theirPrint) {
        // The server holds the merge already: the book takes it.
        const SyncedItem state{r.etag, Side::key(item), print, r.data, s.uid, s.suffix};
        change(Change{Change::Replace, key, mine.print, item, false}, Count::Changed, {{path, state}});
        return;
    }
    const QByteArray body = Side::merge(r.data, sent(item, s.suffix), m_context.stamp, m_context.zone);
    const SyncedItem after{{}, Side::key(item), print, body, s.uid, s.suffix};
    int written = -1;
    if (print != mine.print) {
        // The book takes the server's parts first; the server gets the
        // book's only once the book holds the merge. Until then the
        // bookkeeping knows the server's version as seen.
        const SyncedItem seen{r.etag, Side::key(item), theirPrint, r.data, s.uid, s.suffix};
        written = change(Change{Change::Replace, key, mine.print, item, false}, Count::Changed, {{path, seen}});
    }
    push(Push{Push::Update, urlOf(path), path, body, r.etag, after, Side::label(item), written});
}

// Both versions are kept on both sides: the book keeps its record and gains
// the server's as a copy under another name; the server's object takes the
// book's fields and the copy goes to the server as an object of its own.
template<typename Side>
void Planner<Side>::conflict(const QString& path, const SyncedItem& s, const QString& key, const Entry& mine,
                             const RemoteEntry& r, const Item& theirs)
{
    ++m_plan.conflicts;
    QString suffix;
    Item copy = unique(sent(theirs, s.suffix), u" (server copy)"_s, suffix);
    QString copyPath;
    const QUrl copyUrl = newUrl(copyPath);
    copy.uid = m_context.newUid();
    const QByteArray copyBody = withUid(Side::merge(r.data, copy, m_context.stamp, m_context.zone), copy.uid);
    const SyncedItem copyState{{}, Side::key(copy), Side::print(copy), copyBody, copy.uid, {}};
    Item kept = mine.item;
    kept.uid = s.uid;
    const QByteArray merged = Side::merge(r.data, sent(kept, s.suffix), m_context.stamp, m_context.zone);
    const SyncedItem mineState{{}, key, mine.print, merged, s.uid, s.suffix};
    // Until the server has both, the bookkeeping remembers the server's
    // version as seen and the copy as still to send.
    const SyncedItem seen{r.etag, key, s.print, r.data, s.uid, s.suffix};
    const int written = add(copy, Count::Added, {{path, seen}, {copyPath, copyState}});
    push(Push{Push::Create, copyUrl, copyPath, copyBody, {}, copyState, Side::label(copy), written});
    push(Push{Push::Update, urlOf(path), path, merged, r.etag, mineState, Side::label(mine.item), written});
}

template<typename Side>
void Planner<Side>::knownObject(const QString& path, SyncedItem s)
{
    const auto r = m_remote.constFind(path);
    const bool remoteGone = r != m_remote.cend() && r->gone;
    bool remoteChanged = r != m_remote.cend() && !r->gone && r->hasData;
    if (s.key.isEmpty()) {
        // An object that holds nothing Zarn shows.
        if (remoteGone) {
            m_plan.items.remove(path);
        } else if (remoteChanged) {
            m_plan.items.remove(path);
            fromServer(path, *r);
        }
        return;
    }
    QString key;
    const Entry* mine = claim(s, key);
    if (r != m_remote.cend() && !r->gone && !r->hasData)
        return; // could not be read: next time, the record still its
    const std::optional<Item> theirs = remoteChanged ? Side::parse(r->data, m_context.zone) : std::nullopt;
    if (remoteChanged && s.etag == kUnknownEtag && theirs && Side::print(shown(*theirs, s.suffix)) == s.print) {
        // The object Zarn sent, listed with the ETag the server did not
        // tell then.
        s.etag = r->etag;
        s.copy = r->data;
        m_plan.items.insert(path, s);
        remoteChanged = false;
    }
    const bool localChanged = mine && mine->print != s.print;
    const bool pending = s.etag.isEmpty();
    if (mine && mine->item.uid != s.uid && !s.uid.isEmpty())
        identify(key, *mine, s.uid);
    Item ours = mine ? mine->item : Item();
    ours.uid = s.uid;

    if (pending && !remoteChanged && !remoteGone) {
        // Made by Zarn, not yet known to be on the server.
        if (!mine) {
            m_plan.items.remove(path);
            return;
        }
        const QByteArray body = Side::merge(s.copy, sent(ours, s.suffix), m_context.stamp, m_context.zone);
        push(Push{Push::Create, urlOf(path), path, body, {}, SyncedItem{{}, key, mine->print, body, s.uid, s.suffix},
                  Side::label(ours)});
        return;
    }
    if (remoteGone) {
        m_plan.items.remove(path);
        if (mine && (localChanged || pending)) {
            // Deleted on the server, changed here: the record stays and
            // goes back to the server as a new object.
            QString newPath;
            const QUrl u = newUrl(newPath);
            const QByteArray body = withUid(Side::merge(s.copy, sent(ours, s.suffix), m_context.stamp, m_context.zone), s.uid);
            const SyncedItem state{{}, key, mine->print, body, s.uid, s.suffix};
            m_plan.items.insert(newPath, state);
            push(Push{Push::Create, u, newPath, body, {}, state, Side::label(ours)});
        } else if (mine) {
            change(Change{Change::Remove, key, mine->print, {}, false}, Count::Deleted);
            m_taken.remove(key);
        }
        return;
    }
    if (remoteChanged) {
        if (!theirs) {
            // It no longer holds anything Zarn shows: the record stays and
            // is the bookkeeping's no more.
            m_plan.items.insert(path, SyncedItem{r->etag, {}, {}, r->data, s.uid, {}});
            if (mine)
                m_claimed.remove(key);
            return;
        }
        Item item = shown(*theirs, s.suffix);
        item.uid = s.uid;
        const QByteArray theirPrint = Side::print(item);
        if (mine && mine->print == theirPrint) {
            // Both hold the same (a sync cut off after it wrote).
            m_plan.items.insert(path, SyncedItem{r->etag, key, theirPrint, r->data, s.uid, s.suffix});
            return;
        }
        if (!mine) {
            // Deleted here, changed on the server: it comes back.
            m_plan.items.remove(path);
            fromServer(path, *r);
            return;
        }
        if (!localChanged) {
            // Changed on the server only.
            QString suffix = s.suffix;
            const QString newKey = Side::key(item);
            if (newKey != key && m_taken.contains(newKey)) {
                QString more;
                item = unique(item, u" (server copy)"_s, more);
                suffix += more;
            }
            m_taken.remove(key);
            m_taken.insert(Side::key(item));
            const SyncedItem state{r->etag, Side::key(item), Side::print(item), r->data, s.uid, suffix};
            change(Change{Change::Replace, key, mine->print, item, false}, Count::Changed, {{path, state}});
            return;
        }
        std::optional<Item> base;
        if (std::optional<Item> was = Side::parse(s.copy, m_context.zone)) {
            base = shown(*was, s.suffix);
            // What the book held then is what the print names; a copy that
            // reads otherwise is no base to merge on.
            if (Side::print(*base) != s.print)
                base.reset();
        }
        bothChanged(path, s, key, *mine, *r, item, base);
        return;
    }
    // Unchanged on the server.
    if (!mine) {
        push(Push{Push::Delete, urlOf(path), path, {}, s.etag, {}, Side::label(shown(Side::parse(s.copy, m_context.zone).value_or(Item()), s.suffix))});
    } else if (localChanged) {
        const QByteArray merged = Side::merge(s.copy, sent(ours, s.suffix), m_context.stamp, m_context.zone);
        push(Push{Push::Update, urlOf(path), path, merged, s.etag, SyncedItem{{}, key, mine->print, merged, s.uid, s.suffix},
                  Side::label(ours)});
    }
}

template<typename Side>
SyncPlan<typename Side::Item> Planner<Side>::run()
{
    // A bookkeeping of an older version names no identities: they are read
    // from the copies, and an object that no longer reads as a record (a
    // group of contacts taken as one before) is the book's no more.
    for (auto it = m_plan.items.begin(); it != m_plan.items.end(); ++it) {
        if (!it->uid.isEmpty() || it->copy.isEmpty())
            continue;
        it->uid = Side::uidOf(it->copy);
        if (!it->key.isEmpty() && !Side::parse(it->copy, m_context.zone))
            it->key.clear();
    }
    for (auto it = m_plan.items.cbegin(); it != m_plan.items.cend(); ++it)
        if (!it->uid.isEmpty() && !it->key.isEmpty())
            m_knownUids.insert(it->uid);
    for (auto it = m_remote.cbegin(); it != m_remote.cend(); ++it) {
        if (m_known.contains(it.key()) || it->gone || !it->hasData)
            continue;
        const QString uid = Side::uidOf(it->data);
        m_remoteUids.insert(it.key(), uid);
        if (!uid.isEmpty())
            m_knownUids.insert(uid);
    }

    // In the order of the objects' addresses, so one state of both sides
    // always gives one plan (which of two records of one name keeps it).
    const QHash<QString, SyncedItem> start = m_plan.items;
    QStringList paths = start.keys();
    std::sort(paths.begin(), paths.end());
    for (const QString& path : std::as_const(paths))
        knownObject(path, start.value(path));
    // New on the server.
    paths.clear();
    for (auto it = m_remote.cbegin(); it != m_remote.cend(); ++it)
        if (!start.contains(it.key()) && !it->gone && it->hasData)
            paths.append(it.key());
    std::sort(paths.begin(), paths.end());
    for (const QString& path : std::as_const(paths))
        fromServer(path, m_remote.value(path));
    // New in the book.
    for (const QString& key : std::as_const(m_local.order)) {
        if (m_claimed.contains(key))
            continue;
        const Entry& entry = m_local.byKey[key];
        Item item = entry.item;
        if (item.uid.isEmpty() || m_knownUids.contains(item.uid)) {
            item.uid = m_context.newUid();
            identify(key, entry, item.uid);
        }
        QString path;
        const QUrl u = newUrl(path);
        const QByteArray body = Side::fresh(item, item.uid, m_context.stamp, m_context.zone);
        const SyncedItem state{{}, key, entry.print, body, item.uid, {}};
        m_plan.items.insert(path, state);
        push(Push{Push::Create, u, path, body, {}, state, Side::label(item)});
    }
    return std::move(m_plan);
}

} // namespace

template<typename Side>
SyncPlan<typename Side::Item> planSync(const SyncLocal<typename Side::Item>& local,
                                       const QHash<QString, RemoteEntry>& remote,
                                       const QHash<QString, SyncedItem>& known, const PlanContext& context)
{
    return Planner<Side>(local, remote, known, context).run();
}

template SyncPlan<Contact> planSync<ContactSide>(const SyncLocal<Contact>&, const QHash<QString, RemoteEntry>&,
                                                 const QHash<QString, SyncedItem>&, const PlanContext&);
template SyncPlan<SyncTask> planSync<TaskSide>(const SyncLocal<SyncTask>&, const QHash<QString, RemoteEntry>&,
                                               const QHash<QString, SyncedItem>&, const PlanContext&);

} // namespace zarn
