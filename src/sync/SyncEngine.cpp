/*
 * Runs one two-way sync of the user's contacts and then tasks against the account's WebDAV
 * collections. runSync loads the bookkeeping (SyncState), builds one DavClient and one Run, and
 * calls Run::sync for each configured collection; both calls share the same SyncOutcome and
 * SyncState. For one collection, Run::sync asks list what changed on the server, drops what the
 * bookkeeping already knows, fetches the rest, plans against the local book, writes the book,
 * saves the state, and only then sends its own changes in batches. Any failure is recorded in the
 * outcome through fail, which returns false, and runSync stops at the first false.
 */
#include "sync/SyncEngine.h"

#include "sync/SyncPlan.h"

#include "interop/ICalTasks.h"
#include "interop/LazyLibraries.h"
#include "sync/DavXml.h"
#include "sync/SyncBooks.h"
#include "sync/SyncRecords.h"
#include "sync/SyncState.h"
#include "users/UserFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSet>

#include <functional>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

// A failed sync gives only the cancel or failure sentence. Otherwise "in" and "out" each add up
// the three counts of one side. For example, intoZarn 2 added and 1 changed, toServer 2 changed,
// and one conflict give "Synced: 3 in, 2 out, 1 conflict (both versions kept)." Each notRead
// sentence and then each refused sentence is appended after a space.
QString SyncOutcome::summary() const
{
    if (!ok())
        return error == DavError::Cancelled ? u"Sync cancelled; the next sync finishes the work."_s
                                            : u"Sync failed: "_s + message;
    const int in = intoZarn.added + intoZarn.changed + intoZarn.deleted;
    const int out = toServer.added + toServer.changed + toServer.deleted;
    QString s;
    // A sync whose only news is unread objects still says "nothing new" and is followed by those
    // sentences.
    if (in == 0 && out == 0 && conflicts == 0 && refused.isEmpty()) {
        s = u"Synced: nothing new."_s;
    } else {
        s = u"Synced: %1 in, %2 out"_s.arg(in).arg(out);
        if (conflicts == 1)
            s += u", 1 conflict (both versions kept)"_s;
        else if (conflicts > 1)
            s += u", %1 conflicts (both versions kept)"_s.arg(conflicts);
        s += u'.';
    }
    if (!refused.isEmpty())
        s += refused.size() == 1 ? u" 1 record was not synced."_s
                                 : u" %1 records were not synced."_s.arg(refused.size());
    for (const QString& n : notRead)
        s += u' ' + n;
    for (const QString& n : refused)
        s += u' ' + n;
    return s;
}

namespace {

// Shifting right by 20 turns the byte limit into whole MiB, rounded down.
QString tooLargeObject()
{
    return u"it is larger than %1 MiB, the most Zarn reads of one object."_s.arg(kMaxDavObjectBytes >> 20);
}

// Holds the request, client and outcome by reference, so all three must outlive the Run. The stamp
// and zone are taken once, so contacts and tasks are planned with the same time and zone.
class Run
{
public:
    Run(const SyncRequest& request, DavClient& client, SyncOutcome& out)
        : m_request(request), m_client(client), m_out(out), m_stamp(QDateTime::currentDateTimeUtc()),
          m_zone(QTimeZone::systemTimeZone())
    {
    }

    // The cancel flag is optional; without one a sync runs to its end.
    bool cancelled() const { return m_request.cancel && m_request.cancel->load(); }

    void progress(const QString& step, qsizetype done = 0, qsizetype total = 0) const
    {
        if (m_request.progress)
            m_request.progress({step, done, total});
    }

    // Writes the error into the shared outcome and returns false, so callers can `return
    // fail(...)`; a later call overwrites an earlier one.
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
    // The collection's own path, used in every listing to tell its own entry from its members.
    const QString self = pathOf(url);
    // The collection's tag first: where the server keeps one and it is the
    // one of the last complete listing, nothing changed, and the cheapest
    // question was the only one.
    {
        // Depth 0 asks about the collection alone. A failed tag request whose error does not stop
        // all requests is ignored, and the listing goes on.
        const DavResponse r = m_client.propfind(url, 0, propfindBody({"cs:getctag"}));
        if (r.ok()) {
            const MultiStatus ms = parseMultiStatus(r.body, url);
            for (const DavEntry& e : ms.entries)
                if (pathOf(e.href) == self)
                    ctag = e.ctag;
        } else if (stopsAllRequests(r.error)) {
            return fail(r);
        }
        // The shortcut needs a tag from the server, equal to the stored one, and a stored token.
        // `remote` then stays empty and the stored token is kept.
        if (!ctag.isEmpty() && ctag == st.ctag && !st.token.isEmpty()) {
            token = st.token;
            return true;
        }
    }
    // Skips the collection itself and sub-collections. A 404 or 410 member is kept as gone only in
    // an incremental answer. In a full listing, absence is found by the loop at the end instead.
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
    // The incremental report is used only when a token is stored, and its answer only when it
    // parses and carries a new token. Anything else falls through to the full listing.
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
    // An empty token asks the sync report for every member.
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
    // The plain listing carries no token, so with a complete sync the stored token becomes empty
    // and the next sync lists everything again.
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
    // Reached only after a full listing, since the incremental and tag paths returned earlier.
    // Every known path missing from the listing is marked gone. Known entries with an empty ETag
    // are never taken for gone.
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
    // Only members not gone are read; a gone one needs no data.
    QList<QString> wanted;
    for (auto it = remote.cbegin(); it != remote.cend(); ++it)
        if (!it.value().gone)
            wanted.append(it.key());
    constexpr qsizetype kBatch = 250;
    bool multiget = true;
    // Batches of 250. The loop ends at the first failed multiget, and every member still without
    // data falls to the single GETs below.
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
            // A refused or unreadable multiget is no error. Multiget is simply turned off for the
            // remaining batches.
            multiget = false;
            break;
        }
        const MultiStatus ms = parseMultiStatus(r.body, url);
        if (!ms.ok()) {
            multiget = false;
            break;
        }
        // Entries not asked for are ignored. A 200 with no data leaves the member for a single
        // GET.
        for (const DavEntry& e : ms.entries) {
            auto it = remote.find(pathOf(e.href));
            if (it == remote.end())
                continue;
            if (e.status == 404 || e.status == 410) {
                it->gone = true;
            } else if (e.status == 200 && e.tooLarge) {
                leaveUnread<Side>(*it, it.key(), tooLargeObject(), complete);
            } else if (e.status == 200 && !e.data.isEmpty()) {
                // Side::refusal screens the object's content; a non-empty reason leaves it unread
                // and named in the outcome.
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
    // One GET for each wanted member that is not gone, has no data and is not unread. All are sent
    // in one run, and the answers are matched to getPaths by index.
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
                // Any other failed GET is not told. It only keeps the token and tag from moving
                // on, so the next sync reads the member again.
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
    // A changed URL resets the items, token and tag, so nothing of the old collection is taken for
    // gone or known.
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
        // A member is dropped only when it is not gone, is known, and has a non-empty ETag equal
        // to the known one. For example, known "a.vcf" with ETag "1": listed with "1" it is
        // dropped, listed with "2" it is fetched.
        if (!it->gone && known != st.items.cend() && !it->etag.isEmpty() && known->etag == it->etag)
            it = remote.erase(it);
        else
            ++it;
    }
    bool complete = true;
    if (!fetch<Side>(url, remote, complete))
        return false;

    // The book is read after fetching. An unreadable book fails the whole collection before
    // anything is written.
    SyncLocal<Item> local = Side::read(bookPath);
    if (!local.error.isEmpty())
        return fail(DavError::Server, local.error);

    // plan.items is the bookkeeping as it should be after the sync; plan.pushes are the server
    // changes.
    SyncPlan<Item> plan = planSync<Side>(local, remote, st.items, PlanContext{url, m_stamp, m_zone});
    QHash<QString, SyncedItem>& items = plan.items;
    QList<Push>& pushes = plan.pushes;

    if (cancelled())
        return cancel();
    // The book first, under its lock for the moment of the write.
    QList<bool> written(plan.changes.size(), false);
    if (!plan.changes.isEmpty()) {
        progress(u"Writing %1"_s.arg(Side::noun()), 0, plan.changes.size());
        QList<Change> changes;
        changes.reserve(plan.changes.size());
        for (const auto& p : std::as_const(plan.changes))
            changes.append(p.change);
        // All changes go in one write, and each change's done flag tells whether it was applied.
        const Status applied = Side::apply(bookPath, changes, m_request.encipher);
        if (!applied.ok())
            return fail(DavError::Server, applied.message());
        using Count = typename PlannedChange<Item>::Count;
        for (qsizetype i = 0; i < changes.size(); ++i) {
            const PlannedChange<Item>& p = plan.changes.at(i);
            // A change that was not applied keeps the token and tag where they are, adds none of
            // its learned states and is not counted.
            if (!changes.at(i).done) {
                complete = false; // the record changed meanwhile: next time
                continue;
            }
            written[i] = true;
            // An Identify alone does not mark the book as changed.
            bookChanged = bookChanged || changes.at(i).kind != Change::Identify;
            for (const auto& [path, state] : p.learned)
                items.insert(path, state);
            switch (p.count) {
            case Count::Added: ++in.added; break;
            case Count::Changed: ++in.changed; break;
            case Count::Deleted: ++in.deleted; break;
            case Count::None: break;
            }
        }
    }
    // What waits on a change of the book that was not written waits for
    // the next sync.
    pushes.removeIf([&](const Push& p) { return p.afterChange >= 0 && !written.at(p.afterChange); });
    m_out.conflicts += plan.conflicts;
    // The bookkeeping now knows everything the server said; the token moves
    // on only when every change of the server was taken in. A sync that
    // found nothing new writes nothing.
    const bool learned = !remote.isEmpty() || !plan.changes.isEmpty() || !pushes.isEmpty()
                         || items.size() != st.items.size() || (complete && (st.token != token || st.ctag != ctag));
    // st is a member of `whole`, so the saves below write these items too. The learned test counts
    // a move of the token or tag only when complete, because only then are they stored.
    st.items = std::move(items);
    if (complete) {
        st.token = token;
        // What Zarn sends now changes the tag again: the next sync lists
        // once more, and finds its own objects with the ETags it knows.
        st.ctag = ctag;
    }
    // The state is saved before any push, so the bookkeeping matches the book just written even if
    // sending is cut off.
    if (learned)
        if (Status saved = saveSyncState(statePath, whole); !saved.ok())
            return fail(DavError::Server, saved.message());

    // Then the server.
    constexpr qsizetype kBatch = 200;
    QElapsedTimer sinceSave;
    sinceSave.start();
    // Batches of 200. Cancel is checked between batches, and the state is saved first so answers
    // already taken in are kept.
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
                // A Create carries no ifMatch. Update and Delete carry the push's ifMatch, and a
                // failed precondition is left to the next sync.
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
        // Answers come in request order, so answer i belongs to push start + i.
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
                    // When the server sends no ETag, kUnknownEtag is stored in its place, so the
                    // item is still recorded as synced.
                    item.etag = a.etag.isEmpty() ? kUnknownEtag.toByteArray() : a.etag;
                    st.items.insert(p.path, item);
                    ++(p.kind == Push::Create ? out.added : out.changed);
                }
            } else if (a.error == DavError::NotFound && p.kind == Push::Delete) {
                st.items.remove(p.path); // gone already
            } else if (stopsAllRequests(a.error)) {
                // Only the first stopping error is kept. The rest of the batch is still taken in,
                // so its successes reach the state saved before the failure.
                if (!stop)
                    stop = &a;
            } else if (a.error != DavError::Precondition) {
                // The server refused the record: it is told, stays as it
                // is in the bookkeeping (never counted as synced) and is
                // sent again at the next sync.
                m_out.refused.append(u"The server refused the %1 \"%2\": %3"_s.arg(Side::nounOne(), p.label, a.message));
            }
            // A precondition that failed (the object changed meanwhile) is
            // left to the next sync, which sees both versions.
        }
        if (stop) {
            (void)saveSyncState(statePath, whole);
            return fail(*stop);
        }
        // In a long run of pushes the state is saved after a batch once more than 2000 ms have
        // passed since the last save, bounding what a crash makes the next sync redo.
        if (sinceSave.elapsed() > 2000) {
            if (Status saved = saveSyncState(statePath, whole); !saved.ok())
                return fail(DavError::Server, saved.message());
            sinceSave.restart();
        }
    }
    // The final save happens only when something was pushed; a save at the learned step already
    // covers the rest.
    if (!pushes.isEmpty())
        if (Status saved = saveSyncState(statePath, whole); !saved.ok())
            return fail(DavError::Server, saved.message());
    return true;
}

} // namespace

// An account without a server fails at once, before any request.
SyncOutcome runSync(const SyncRequest& request)
{
    SyncOutcome out;
    const SyncAccount& account = request.account;
    if (!account.configured()) {
        out.error = DavError::BadAnswer;
        out.message = u"No sync server is set up."_s;
        return out;
    }
    // The libical check runs only when a task list is set. It then fails the whole sync, contacts
    // included, before anything is read.
    if (!account.taskList.isEmpty()) {
        // Tasks travel as iCalendar: without libical nothing of them can be
        // read, and none is taken for gone.
        if (QString problem = lazyLibraryProblem(LazyLibrary::ICalendar); !problem.isEmpty()) {
            out.error = DavError::Server;
            out.message = problem;
            return out;
        }
    }
    const QString statePath = syncStatePath(request.userFolder);
    SyncState state;
    // A state that cannot be loaded is replaced by an empty one, and the sync goes on.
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
    const UserFiles files = UserFiles::in(request.userFolder);
    const QString& addressPath = files.address;
    const QString& todoPath = files.todo;
    // Contacts come before tasks; a failed contact sync skips tasks. Both add into the same
    // intoZarn and toServer, so the counts are their sums.
    if (!account.addressBook.isEmpty()
        && !run.sync<ContactSide>(state.contacts, account.addressBook, addressPath, state, statePath, out.intoZarn,
                                  out.toServer, out.contactsChanged))
        return out;
    if (!account.taskList.isEmpty()
        && !run.sync<TaskSide>(state.tasks, account.taskList, todoPath, state, statePath, out.intoZarn, out.toServer,
                               out.tasksChanged))
        return out;
    // Only a sync that got this far reports its summary through progress.
    run.progress(out.summary());
    return out;
}

} // namespace zarn
