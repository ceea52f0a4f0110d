#include "sync/SyncEngine.h"

#include "interop/ICalTasks.h"
#include "sync/DavXml.h"
#include "sync/SyncBooks.h"
#include "sync/SyncRecords.h"
#include "sync/SyncState.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

QString SyncOutcome::summary() const
{
    if (!ok())
        return error == DavError::Cancelled ? u"Sync cancelled; the next sync finishes the work."_s
                                            : u"Sync failed: "_s + message;
    const int in = intoZarn.added + intoZarn.changed + intoZarn.deleted;
    const int out = toServer.added + toServer.changed + toServer.deleted;
    QString s;
    if (in == 0 && out == 0 && conflicts == 0) {
        s = u"Synced: nothing new."_s;
    } else {
        s = u"Synced: %1 in, %2 out"_s.arg(in).arg(out);
        if (conflicts == 1)
            s += u", 1 conflict (both versions kept)"_s;
        else if (conflicts > 1)
            s += u", %1 conflicts (both versions kept)"_s.arg(conflicts);
        s += u'.';
    }
    for (const QString& n : notRead)
        s += u' ' + n;
    return s;
}

namespace {

// What the server says of one object since the last sync.
struct RemoteEntry
{
    QByteArray etag;
    bool gone = false;
    QByteArray data;
    bool hasData = false;
    bool unread = false; // larger than Zarn reads: left for the next sync
};

// A request that changes the server, and what the bookkeeping learns when
// it succeeds.
struct Push
{
    enum Kind { Update, Create, Delete };
    Kind kind = Update;
    QUrl url;
    QString path;
    QByteArray body;
    QByteArray ifMatch;
    SyncedItem item; // the object's state once the server took it
};

// An ETag for an object the server took without naming one: it differs from
// whatever the server lists, so the next sync reads the object once more.
constexpr QByteArrayView kUnknownEtag = "zarn:unknown";

QString pathOf(const QUrl& url)
{
    return url.path(QUrl::FullyEncoded);
}

QString tooLargeObject()
{
    return u"it is larger than %1 MiB, the most Zarn reads of one object."_s.arg(kMaxDavObjectBytes >> 20);
}

struct ContactSide
{
    using Item = Contact;
    static QString noun() { return u"contacts"_s; }
    static QString key(const Contact& c) { return contactKey(c); }
    static QByteArray print(const Contact& c) { return contactPrint(c); }
    static std::optional<Contact> parse(QByteArrayView b, const QTimeZone&) { return contactOfCard(b); }
    static QByteArray fresh(const Contact& c, const QString& uid, const QDateTime&) { return newCard(c, uid); }
    static QByteArray merge(QByteArrayView copy, const Contact& c, const QDateTime&, const QTimeZone&)
    {
        return mergeCard(copy, c);
    }
    static void rename(Contact& c, const QString& suffix)
    {
        c.lastName = c.lastName.isEmpty() ? suffix.trimmed() : c.lastName + suffix;
    }
    static QByteArray multiget(const QList<QUrl>& hrefs) { return addressBookMultigetBody(hrefs); }
    // The client caps a card at kMaxDavObjectBytes, which the card reader
    // takes (kMaxVCardBytes) in one pass.
    static QString refusal(QByteArrayView) { return QString(); }
    static QString nounOne() { return u"contact"_s; }
    static QByteArray contentType() { return "text/vcard; charset=utf-8"; }
    static QString extension() { return u".vcf"_s; }
    static SyncLocal<Contact> read(const QString& path) { return readSyncContacts(path); }
    static Status apply(const QString& path, QList<SyncLocalChange<Contact>>& changes, const Encipher& e)
    {
        return applyContactChanges(path, changes, e);
    }
};

struct TaskSide
{
    using Item = SyncTask;
    static QString noun() { return u"tasks"_s; }
    static QString key(const SyncTask& t) { return taskKey(t); }
    static QByteArray print(const SyncTask& t) { return taskPrint(t); }
    static std::optional<SyncTask> parse(QByteArrayView b, const QTimeZone& zone) { return taskOfCalendar(b, zone); }
    static QByteArray fresh(const SyncTask& t, const QString& uid, const QDateTime& stamp)
    {
        return newCalendar(t, uid, stamp);
    }
    static QByteArray merge(QByteArrayView copy, const SyncTask& t, const QDateTime& stamp, const QTimeZone& zone)
    {
        return mergeCalendar(copy, t, stamp, zone);
    }
    static void rename(SyncTask& t, const QString& suffix) { t.subject += suffix; }
    static QByteArray multiget(const QList<QUrl>& hrefs) { return calendarMultigetBody(hrefs); }
    // A line libical would take minutes over is refused before it.
    static QString refusal(QByteArrayView b) { return iCalendarLimitProblem(b); }
    static QString nounOne() { return u"task"_s; }
    static QByteArray contentType() { return "text/calendar; charset=utf-8"; }
    static QString extension() { return u".ics"_s; }
    static SyncLocal<SyncTask> read(const QString& path) { return readSyncTasks(path); }
    static Status apply(const QString& path, QList<SyncLocalChange<SyncTask>>& changes, const Encipher& e)
    {
        return applyTaskChanges(path, changes, e);
    }
};

class Run
{
public:
    Run(const SyncRequest& request, DavClient& client, SyncOutcome& out)
        : m_request(request), m_client(client), m_out(out), m_stamp(QDateTime::currentDateTimeUtc()),
          m_zone(QTimeZone::systemTimeZone())
    {
    }

    bool cancelled() const { return m_request.cancel && m_request.cancel->load(); }

    void progress(const QString& step, qsizetype done = 0, qsizetype total = 0) const
    {
        if (m_request.progress)
            m_request.progress({step, done, total});
    }

    bool fail(DavError error, const QString& message, const QByteArray& fingerprint = {})
    {
        m_out.error = error;
        m_out.message = message;
        m_out.fingerprint = fingerprint;
        return false;
    }
    bool fail(const DavResponse& r) { return fail(r.error, r.message, r.fingerprint); }
    bool cancel() { return fail(DavError::Cancelled, u"The sync was cancelled."_s); }

    template<typename Side>
    bool sync(CollectionState& st, const QUrl& url, const QString& bookPath, SyncState& whole,
              const QString& statePath, SyncCounts& in, SyncCounts& out, bool& bookChanged);

private:
    template<typename Side>
    bool list(CollectionState& st, const QUrl& url, QHash<QString, RemoteEntry>& remote, QByteArray& token,
              QByteArray& ctag);
    template<typename Side>
    bool fetch(const QUrl& url, QHash<QString, RemoteEntry>& remote, bool& complete);
    // Leaves the server's object at `path` unread for `why`, which the
    // outcome tells; this sync takes nothing of it, the next one tries again.
    template<typename Side>
    void leaveUnread(RemoteEntry& e, const QString& path, const QString& why, bool& complete)
    {
        e.unread = true;
        e.hasData = false;
        e.data.clear();
        complete = false;
        m_out.notRead.append(u"The %1 %2 on the server was not read: %3"_s.arg(Side::nounOne(), path, why));
    }

    const SyncRequest& m_request;
    DavClient& m_client;
    SyncOutcome& m_out;
    QDateTime m_stamp;
    QTimeZone m_zone;
};

// What changed on the server since the collection's token: every member
// with its ETag, or a deleted member as gone. Without a token (or when the
// server no longer takes it) every member is listed and what the
// bookkeeping knows that the listing lacks is gone.
template<typename Side>
bool Run::list(CollectionState& st, const QUrl& url, QHash<QString, RemoteEntry>& remote, QByteArray& token,
               QByteArray& ctag)
{
    const QString self = pathOf(url);
    // The collection's tag first: where the server keeps one and it is the
    // one of the last complete listing, nothing changed, and the cheapest
    // question was the only one.
    {
        const DavResponse r = m_client.propfind(url, 0, propfindBody({"cs:getctag"}));
        if (r.ok()) {
            const MultiStatus ms = parseMultiStatus(r.body, url);
            for (const DavEntry& e : ms.entries)
                if (pathOf(e.href) == self)
                    ctag = e.ctag;
        } else if (stopsAllRequests(r.error)) {
            return fail(r);
        }
        if (!ctag.isEmpty() && ctag == st.ctag && !st.token.isEmpty()) {
            token = st.token;
            return true;
        }
    }
    auto take = [&](const MultiStatus& ms, bool withGone) {
        for (const DavEntry& e : ms.entries) {
            const QString path = pathOf(e.href);
            if (path == self || e.collection)
                continue;
            const bool gone = e.status == 404 || e.status == 410;
            if (gone && !withGone)
                continue;
            remote.insert(path, RemoteEntry{e.etag, gone, {}, false});
        }
    };
    if (!st.token.isEmpty()) {
        const DavResponse r = m_client.report(url, 1, syncCollectionBody(st.token));
        if (r.ok()) {
            const MultiStatus ms = parseMultiStatus(r.body, url);
            if (ms.ok() && !ms.syncToken.isEmpty()) {
                take(ms, true);
                token = ms.syncToken;
                return true;
            }
        } else if (stopsAllRequests(r.error)) {
            return fail(r);
        }
        // The token is no longer good: list everything.
    }
    bool listed = false;
    const DavResponse r = m_client.report(url, 1, syncCollectionBody({}));
    if (r.ok()) {
        const MultiStatus ms = parseMultiStatus(r.body, url);
        if (ms.ok()) {
            take(ms, false);
            token = ms.syncToken;
            listed = true;
        }
    } else if (stopsAllRequests(r.error)) {
        return fail(r);
    }
    if (!listed) {
        // A server without the sync report: a plain listing of ETags.
        remote.clear();
        const DavResponse p = m_client.propfind(url, 1, propfindBody({"d:getetag", "d:resourcetype"}));
        if (!p.ok())
            return fail(p);
        const MultiStatus ms = parseMultiStatus(p.body, url);
        if (!ms.ok())
            return fail(DavError::BadAnswer, u"The server's list of %1 cannot be read: %2"_s.arg(Side::noun(), ms.error));
        take(ms, false);
        token.clear();
    }
    for (auto it = st.items.cbegin(); it != st.items.cend(); ++it)
        if (!remote.contains(it.key()) && !it.value().etag.isEmpty())
            remote.insert(it.key(), RemoteEntry{{}, true, {}, false});
    return true;
}

// The objects of the changed members, by multiget in batches (single GETs
// for what a multiget leaves out). `complete` turns false when some could
// not be read.
template<typename Side>
bool Run::fetch(const QUrl& url, QHash<QString, RemoteEntry>& remote, bool& complete)
{
    QList<QString> wanted;
    for (auto it = remote.cbegin(); it != remote.cend(); ++it)
        if (!it.value().gone)
            wanted.append(it.key());
    constexpr qsizetype kBatch = 250;
    bool multiget = true;
    for (qsizetype start = 0; start < wanted.size() && multiget; start += kBatch) {
        if (cancelled())
            return cancel();
        progress(u"Reading %1 from the server"_s.arg(Side::noun()), start, wanted.size());
        QList<QUrl> hrefs;
        for (qsizetype i = start; i < std::min(wanted.size(), start + kBatch); ++i)
            hrefs.append(url.resolved(QUrl::fromEncoded(wanted.at(i).toUtf8())));
        const DavResponse r = m_client.report(url, 1, Side::multiget(hrefs));
        if (!r.ok()) {
            if (stopsAllRequests(r.error))
                return fail(r);
            multiget = false;
            break;
        }
        const MultiStatus ms = parseMultiStatus(r.body, url);
        if (!ms.ok()) {
            multiget = false;
            break;
        }
        for (const DavEntry& e : ms.entries) {
            auto it = remote.find(pathOf(e.href));
            if (it == remote.end())
                continue;
            if (e.status == 404 || e.status == 410) {
                it->gone = true;
            } else if (e.status == 200 && e.tooLarge) {
                leaveUnread<Side>(*it, it.key(), tooLargeObject(), complete);
            } else if (e.status == 200 && !e.data.isEmpty()) {
                if (const QString why = Side::refusal(e.data); !why.isEmpty()) {
                    leaveUnread<Side>(*it, it.key(), why, complete);
                    continue;
                }
                it->data = e.data;
                it->hasData = true;
                if (!e.etag.isEmpty())
                    it->etag = e.etag;
            }
        }
    }
    QList<DavRequest> gets;
    QList<QString> getPaths;
    for (const QString& path : std::as_const(wanted)) {
        const RemoteEntry& e = remote.value(path);
        if (e.gone || e.hasData || e.unread)
            continue;
        gets.append(DavRequest{"GET", url.resolved(QUrl::fromEncoded(path.toUtf8())), {}, {}, -1, {}, false});
        getPaths.append(path);
    }
    if (!gets.isEmpty()) {
        progress(u"Reading %1 from the server"_s.arg(Side::noun()), 0, gets.size());
        const QList<DavResponse> answers = m_client.run(gets);
        for (qsizetype i = 0; i < answers.size(); ++i) {
            const DavResponse& a = answers.at(i);
            RemoteEntry& e = remote[getPaths.at(i)];
            if (a.ok()) {
                if (const QString why = Side::refusal(a.body); !why.isEmpty()) {
                    leaveUnread<Side>(e, getPaths.at(i), why, complete);
                    continue;
                }
                e.data = a.body;
                e.hasData = true;
                if (!a.etag.isEmpty())
                    e.etag = a.etag;
            } else if (a.error == DavError::TooLarge) {
                leaveUnread<Side>(e, getPaths.at(i), tooLargeObject(), complete);
            } else if (a.error == DavError::NotFound) {
                e.gone = true;
            } else if (stopsAllRequests(a.error)) {
                return fail(a);
            } else {
                complete = false;
            }
        }
    }
    return true;
}

template<typename Side>
bool Run::sync(CollectionState& st, const QUrl& url, const QString& bookPath, SyncState& whole,
               const QString& statePath, SyncCounts& in, SyncCounts& out, bool& bookChanged)
{
    using Item = typename Side::Item;
    using Change = SyncLocalChange<Item>;
    if (st.url != url) {
        // Another collection: what was known of the last one says nothing.
        st = CollectionState();
        st.url = url;
    }
    if (cancelled())
        return cancel();
    progress(u"Looking for changes to %1 on the server"_s.arg(Side::noun()));
    QHash<QString, RemoteEntry> remote;
    QByteArray token, ctag;
    if (!list<Side>(st, url, remote, token, ctag))
        return false;
    // What the bookkeeping already has is no change.
    for (auto it = remote.begin(); it != remote.end();) {
        const auto known = st.items.constFind(it.key());
        if (!it->gone && known != st.items.cend() && !it->etag.isEmpty() && known->etag == it->etag)
            it = remote.erase(it);
        else
            ++it;
    }
    bool complete = true;
    if (!fetch<Side>(url, remote, complete))
        return false;

    SyncLocal<Item> local = Side::read(bookPath);
    if (!local.error.isEmpty())
        return fail(DavError::Server, local.error);

    // The plan: changes to the book, each with what follows once it is
    // written; and requests to the server.
    QList<Change> changes;
    QList<std::function<void()>> onWritten; // by change
    QList<std::function<void()>> always;    // what needs no change of the book
    QList<Push> pushes;
    QSet<QString> claimed;                  // local keys that stand for an object
    QSet<QString> taken;                    // keys the book will hold
    for (const QString& k : std::as_const(local.order))
        taken.insert(k);
    QHash<QString, SyncedItem> items = st.items;
    int conflicts = 0;

    auto newUrl = [&](QString& path, QString& uid) {
        uid = newUid();
        const QUrl u = url.resolved(QUrl(uid + Side::extension()));
        path = pathOf(u);
        return u;
    };
    // A record under a key nobody holds: `suffix`, then "suffix 2", ...
    auto unique = [&](Item item, const QString& suffix) {
        if (suffix.isEmpty() && !taken.contains(Side::key(item)))
            return item;
        for (int n = 1;; ++n) {
            Item renamed = item;
            Side::rename(renamed, n == 1 ? suffix : suffix.chopped(1) + u' ' + QString::number(n) + u')');
            if (!taken.contains(Side::key(renamed)))
                return renamed;
        }
    };
    auto addLocal = [&](const Item& item, std::function<void()> then) {
        taken.insert(Side::key(item));
        changes.append(Change{Change::Add, {}, {}, item, false});
        onWritten.append(std::move(then));
    };
    // An object of the server that no object of the bookkeeping stands for
    // yet, brought into the book (or matched with a record already there).
    auto fromServer = [&](const QString& path, const RemoteEntry& r) {
        const std::optional<Item> parsed = Side::parse(r.data, m_zone);
        if (!parsed) {
            items.insert(path, SyncedItem{r.etag, {}, {}, r.data});
            return;
        }
        const QString key = Side::key(*parsed);
        const auto mine = local.byKey.constFind(key);
        if (mine != local.byKey.cend() && !claimed.contains(key)) {
            claimed.insert(key);
            if (mine->print == Side::print(*parsed)) {
                items.insert(path, SyncedItem{r.etag, key, mine->print, r.data});
                return;
            }
            // Both sides made a record of one name: both are kept, the
            // server's under another name, and the book's goes to the
            // server as an object of its own.
            ++conflicts;
            claimed.remove(key);
        }
        const Item item = unique(*parsed, taken.contains(key) ? u" (server copy)"_s : QString());
        const SyncedItem state{r.etag, Side::key(item), Side::print(item), r.data};
        addLocal(item, [&items, path, state, &in] {
            items.insert(path, state);
            ++in.added;
        });
    };

    for (auto it = st.items.cbegin(); it != st.items.cend(); ++it) {
        const QString& path = it.key();
        SyncedItem s = it.value();
        const auto r = remote.constFind(path);
        const bool remoteGone = r != remote.cend() && r->gone;
        bool remoteChanged = r != remote.cend() && !r->gone && r->hasData;
        if (remoteChanged && s.etag == kUnknownEtag && !s.key.isEmpty()
            && [&] { const auto t = Side::parse(r->data, m_zone); return t && Side::print(*t) == s.print; }()) {
            // The object Zarn sent, listed with the ETag the server did not
            // tell then.
            s.etag = r->etag;
            s.copy = r->data;
            items.insert(path, s);
            remoteChanged = false;
        }
        if (r != remote.cend() && !r->gone && !r->hasData)
            continue; // could not be read: next time
        if (s.key.isEmpty()) {
            // An object that holds nothing Zarn shows.
            if (remoteGone)
                items.remove(path);
            else if (remoteChanged) {
                items.remove(path);
                fromServer(path, *r);
            }
            continue;
        }
        const auto mine = local.byKey.constFind(s.key);
        const bool exists = mine != local.byKey.cend() && !claimed.contains(s.key);
        if (exists)
            claimed.insert(s.key);
        const bool localChanged = exists && mine->print != s.print;
        const bool localGone = !exists;
        const bool pending = s.etag.isEmpty();

        if (pending && !remoteChanged && !remoteGone) {
            // Made by Zarn, not yet known to be on the server.
            if (localGone) {
                items.remove(path);
                continue;
            }
            Push p{Push::Create, url.resolved(QUrl::fromEncoded(path.toUtf8())), path,
                   Side::merge(s.copy, mine->item, m_stamp, m_zone), {}, {}};
            p.item = SyncedItem{{}, s.key, mine->print, p.body};
            pushes.append(p);
            continue;
        }
        if (remoteGone) {
            items.remove(path);
            if (localChanged || (pending && exists)) {
                // Deleted on the server, changed here: the record stays and
                // goes back to the server as a new object.
                QString newPath, uid;
                const QUrl u = newUrl(newPath, uid);
                const QByteArray body = withUid(Side::merge(s.copy, mine->item, m_stamp, m_zone), uid);
                items.insert(newPath, SyncedItem{{}, s.key, mine->print, body});
                Push p{Push::Create, u, newPath, body, {}, SyncedItem{{}, s.key, mine->print, body}};
                pushes.append(p);
            } else if (exists) {
                changes.append(Change{Change::Remove, s.key, mine->print, {}, false});
                taken.remove(s.key);
                onWritten.append([&in] { ++in.deleted; });
            }
            continue;
        }
        if (remoteChanged) {
            const std::optional<Item> theirs = Side::parse(r->data, m_zone);
            if (!theirs) {
                // It no longer holds anything Zarn shows: the record stays
                // and is the bookkeeping's no more.
                items.insert(path, SyncedItem{r->etag, {}, {}, r->data});
                if (exists)
                    claimed.remove(s.key);
                continue;
            }
            const QByteArray theirPrint = Side::print(*theirs);
            if (exists && mine->print == theirPrint) {
                // Both hold the same (a sync cut off after it wrote).
                items.insert(path, SyncedItem{r->etag, s.key, theirPrint, r->data});
                continue;
            }
            if (localGone) {
                // Deleted here, changed on the server: it comes back.
                items.remove(path);
                fromServer(path, *r);
                continue;
            }
            if (!localChanged) {
                // Changed on the server only.
                Item item = *theirs;
                const QString newKey = Side::key(item);
                if (newKey != s.key && taken.contains(newKey))
                    item = unique(item, u" (server copy)"_s);
                taken.remove(s.key);
                taken.insert(Side::key(item));
                const SyncedItem state{r->etag, Side::key(item), Side::print(item), r->data};
                changes.append(Change{Change::Replace, s.key, mine->print, item, false});
                onWritten.append([&items, path, state, &in] {
                    items.insert(path, state);
                    ++in.changed;
                });
                continue;
            }
            // Changed on both sides: the book keeps its record and gains
            // the server's as a copy under another name; the server's object
            // takes the book's fields and the copy goes to the server as an
            // object of its own, so both versions are on both sides.
            ++conflicts;
            const Item copy = unique(*theirs, u" (server copy)"_s);
            QString copyPath, uid;
            const QUrl copyUrl = newUrl(copyPath, uid);
            const QByteArray copyBody = withUid(Side::merge(r->data, copy, m_stamp, m_zone), uid);
            const SyncedItem copyState{{}, Side::key(copy), Side::print(copy), copyBody};
            const QByteArray merged = Side::merge(r->data, mine->item, m_stamp, m_zone);
            const SyncedItem mineState{{}, s.key, mine->print, merged};
            const QUrl target = url.resolved(QUrl::fromEncoded(path.toUtf8()));
            const QByteArray ifMatch = r->etag;
            const SyncedItem seen{r->etag, s.key, s.print, r->data};
            addLocal(copy, [&items, &pushes, path, seen, copyPath, copyUrl, copyBody, copyState, target, merged, mineState, ifMatch] {
                // Until the server has both, the bookkeeping remembers the
                // server's version as seen and the copy as still to send.
                items.insert(path, seen);
                items.insert(copyPath, copyState);
                pushes.append(Push{Push::Create, copyUrl, copyPath, copyBody, {}, copyState});
                pushes.append(Push{Push::Update, target, path, merged, ifMatch, mineState});
            });
            continue;
        }
        // Unchanged on the server.
        if (localGone) {
            pushes.append(Push{Push::Delete, url.resolved(QUrl::fromEncoded(path.toUtf8())), path, {}, s.etag, {}});
        } else if (localChanged) {
            const QByteArray merged = Side::merge(s.copy, mine->item, m_stamp, m_zone);
            pushes.append(Push{Push::Update, url.resolved(QUrl::fromEncoded(path.toUtf8())), path, merged, s.etag,
                               SyncedItem{{}, s.key, mine->print, merged}});
        }
    }
    // New on the server.
    for (auto it = remote.cbegin(); it != remote.cend(); ++it)
        if (!st.items.contains(it.key()) && !it->gone && it->hasData)
            fromServer(it.key(), *it);
    // New in the book.
    for (const QString& key : std::as_const(local.order)) {
        if (claimed.contains(key))
            continue;
        const auto& entry = local.byKey[key];
        QString path, uid;
        const QUrl u = newUrl(path, uid);
        const QByteArray body = Side::fresh(entry.item, uid, m_stamp);
        const SyncedItem state{{}, key, entry.print, body};
        items.insert(path, state);
        pushes.append(Push{Push::Create, u, path, body, {}, state});
    }

    if (cancelled())
        return cancel();
    // The book first, under its lock for the moment of the write.
    if (!changes.isEmpty()) {
        progress(u"Writing %1"_s.arg(Side::noun()), 0, changes.size());
        const Status written = Side::apply(bookPath, changes, m_request.encipher);
        if (!written.ok())
            return fail(DavError::Server, written.message());
        for (qsizetype i = 0; i < changes.size(); ++i) {
            if (changes.at(i).done) {
                onWritten.at(i)();
                bookChanged = true;
            } else {
                complete = false; // the record changed meanwhile: next time
            }
        }
    }
    m_out.conflicts += conflicts;
    // The bookkeeping now knows everything the server said; the token moves
    // on only when every change of the server was taken in. A sync that
    // found nothing new writes nothing.
    const bool learned = !remote.isEmpty() || !changes.isEmpty() || !pushes.isEmpty() || items.size() != st.items.size()
                         || (complete && (st.token != token || st.ctag != ctag));
    st.items = std::move(items);
    if (complete) {
        st.token = token;
        // What Zarn sends now changes the tag again: the next sync lists
        // once more, and finds its own objects with the ETags it knows.
        st.ctag = ctag;
    }
    if (learned)
        if (Status saved = saveSyncState(statePath, whole); !saved.ok())
            return fail(DavError::Server, saved.message());

    // Then the server.
    constexpr qsizetype kBatch = 200;
    QElapsedTimer sinceSave;
    sinceSave.start();
    for (qsizetype start = 0; start < pushes.size(); start += kBatch) {
        if (cancelled()) {
            (void)saveSyncState(statePath, whole);
            return cancel();
        }
        progress(u"Sending %1 to the server"_s.arg(Side::noun()), start, pushes.size());
        QList<DavRequest> requests;
        const qsizetype end = std::min(pushes.size(), start + kBatch);
        for (qsizetype i = start; i < end; ++i) {
            const Push& p = pushes.at(i);
            switch (p.kind) {
            case Push::Create:
                requests.append(DavRequest{"PUT", p.url, p.body, Side::contentType(), -1, {}, true});
                break;
            case Push::Update:
                requests.append(DavRequest{"PUT", p.url, p.body, Side::contentType(), -1, p.ifMatch, false});
                break;
            case Push::Delete:
                requests.append(DavRequest{"DELETE", p.url, {}, {}, -1, p.ifMatch, false});
                break;
            }
        }
        const QList<DavResponse> answers = m_client.run(requests);
        const DavResponse* stop = nullptr;
        for (qsizetype i = 0; i < answers.size(); ++i) {
            const Push& p = pushes.at(start + i);
            const DavResponse& a = answers.at(i);
            if (a.ok()) {
                if (p.kind == Push::Delete) {
                    st.items.remove(p.path);
                    ++out.deleted;
                } else {
                    SyncedItem item = p.item;
                    item.etag = a.etag.isEmpty() ? kUnknownEtag.toByteArray() : a.etag;
                    st.items.insert(p.path, item);
                    ++(p.kind == Push::Create ? out.added : out.changed);
                }
            } else if (a.error == DavError::NotFound && p.kind == Push::Delete) {
                st.items.remove(p.path); // gone already
            } else if (stopsAllRequests(a.error) && !stop) {
                stop = &a;
            }
            // A precondition that failed (the object changed meanwhile) is
            // left to the next sync, which sees both versions.
        }
        if (stop) {
            (void)saveSyncState(statePath, whole);
            return fail(*stop);
        }
        if (sinceSave.elapsed() > 2000) {
            if (Status saved = saveSyncState(statePath, whole); !saved.ok())
                return fail(DavError::Server, saved.message());
            sinceSave.restart();
        }
    }
    if (!pushes.isEmpty())
        if (Status saved = saveSyncState(statePath, whole); !saved.ok())
            return fail(DavError::Server, saved.message());
    return true;
}

} // namespace

SyncOutcome runSync(const SyncRequest& request)
{
    SyncOutcome out;
    const SyncAccount& account = request.account;
    if (!account.configured()) {
        out.error = DavError::BadAnswer;
        out.message = u"No sync server is set up."_s;
        return out;
    }
    const QString statePath = syncStatePath(request.userFolder);
    SyncState state;
    if (Status loaded = loadSyncState(statePath, state); !loaded.ok()) {
        // The bookkeeping cannot be read: start again from full listings;
        // records found on both sides with the same fields are matched up.
        state = SyncState();
    }
    DavClient::Options options;
    options.user = account.userName;
    options.password = request.password;
    options.trustedFingerprints = account.trustedFingerprints;
    options.cancel = request.cancel;
    DavClient client(options);
    Run run(request, client, out);
    const QDir folder(request.userFolder);
    const QString addressPath = folder.filePath(u"address.dat"_s);
    const QString todoPath = folder.filePath(u"todo.dat"_s);
    if (!account.addressBook.isEmpty()
        && !run.sync<ContactSide>(state.contacts, account.addressBook, addressPath, state, statePath, out.intoZarn,
                                  out.toServer, out.contactsChanged))
        return out;
    if (!account.taskList.isEmpty()
        && !run.sync<TaskSide>(state.tasks, account.taskList, todoPath, state, statePath, out.intoZarn, out.toServer,
                               out.tasksChanged))
        return out;
    run.progress(out.summary());
    return out;
}

} // namespace zarn
