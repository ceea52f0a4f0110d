/*
 * Finds the address books and task lists an account can reach through a chain of PROPFIND
 * requests. It asks the start URL at depth 0, then the well-known CardDAV and CalDAV paths if the
 * start URL named neither a principal nor a home, then each principal for its home sets, then each
 * home (or the start URL) at depth 1. Search carries state across these steps: the collections
 * already kept, the first error that did not stop the search, whether any answer parsed, and the
 * first collection seen on another server. Every request goes through ask, which refuses another
 * server unless the client may follow there and records stopping errors through stop.
 */
#include "sync/Discovery.h"

#include "sync/DavXml.h"

#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// A fallback display name. Trailing slashes go first, so "/dav/books/home/" yields "home". With no
// slash at all, lastIndexOf gives -1 and the whole path is kept. A path with no last part, such as
// "/", falls back to the host.
QString lastSegment(const QUrl& url)
{
    QString path = url.path(QUrl::FullyDecoded);
    while (path.endsWith(u'/'))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    return name.isEmpty() ? url.host() : name;
}

// The host, with the port when the address names one.
QString serverOf(const QUrl& url)
{
    return url.port() < 0 ? url.host() : u"%1:%2"_s.arg(url.host()).arg(url.port());
}

// The fields gather results across the requests of one run(), so each Search serves a single run.
class Search
{
public:
    Search(DavClient& client, const QUrl& start) : m_client(client), m_start(start) {}

    Discovered run()
    {
        // The URL itself: a server, a principal, a home or a collection.
        const QList<QByteArray> startProps = {"d:current-user-principal",
                                              "d:resourcetype",
                                              "d:displayname",
                                              "card:addressbook-home-set",
                                              "cal:calendar-home-set",
                                              "cal:supported-calendar-component-set"};
        QList<QUrl> principals;
        QList<QUrl> homes;
        // Every found entry of the start URL is also classified, so a start URL that is itself an
        // address book or task list is found without the depth-1 step.
        if (!ask(m_start, 0, startProps, [&](const DavEntry& e) {
                if (e.principal.isValid())
                    addOnce(principals, e.principal);
                for (const QUrl& h : e.addressBookHomes + e.calendarHomes)
                    addOnce(homes, h);
                classify(e);
            }))
            return m_result;

        // Resolved as absolute paths, the well-known addresses replace the start URL's path but
        // keep its scheme, host and port.
        if (principals.isEmpty() && homes.isEmpty()) {
            for (const auto& wellKnown : {u"/.well-known/carddav"_s, u"/.well-known/caldav"_s}) {
                if (!ask(m_start.resolved(QUrl(wellKnown)), 0, {"d:current-user-principal"},
                         [&](const DavEntry& e) {
                             if (e.principal.isValid())
                                 addOnce(principals, e.principal);
                         }))
                    return m_result;
            }
        }

        // This loop also asks principals found through the well-known paths. Their home sets are
        // merged with those of the start URL, and addOnce removes duplicates.
        for (const QUrl& principal : std::as_const(principals)) {
            if (!ask(principal, 0, {"card:addressbook-home-set", "cal:calendar-home-set"},
                     [&](const DavEntry& e) {
                         for (const QUrl& h : e.addressBookHomes + e.calendarHomes)
                             addOnce(homes, h);
                     }))
                return m_result;
        }

        // A server without principals or home sets: the URL given and its children.
        if (homes.isEmpty())
            homes.append(m_start);

        // Depth 1 returns the home and its direct children. classify skips an href it already
        // kept, so a collection listed by two homes, or already found by the start request, is
        // kept only once.
        for (const QUrl& home : std::as_const(homes)) {
            if (!ask(home, 1,
                     {"d:resourcetype", "d:displayname", "cal:supported-calendar-component-set"},
                     [&](const DavEntry& e) { classify(e); }))
                return m_result;
        }

        // A collection on another server is reported only after all homes were asked. It then
        // replaces everything found, because stop clears both lists.
        if (m_elsewhere.isValid()) {
            stopElsewhere(m_elsewhere);
            return m_result;
        }
        // When no request gave a readable multistatus and nothing stopped the search, the first
        // problem met becomes the error, with BadAnswer as the fallback.
        if (!m_answered && m_result.ok()) {
            m_result.error =
                m_firstProblem == DavError::None ? DavError::BadAnswer : m_firstProblem;
            m_result.message = u"%1 does not answer as a CardDAV or CalDAV server at %2."_s.arg(
                m_start.host(), m_start.path().isEmpty() ? u"/"_s : m_start.path());
        }
        return m_result;
    }

private:
    // A linear search that keeps the order of first appearance, which sets the order in which
    // later steps ask.
    static void addOnce(QList<QUrl>& list, const QUrl& url)
    {
        if (!list.contains(url))
            list.append(url);
    }

    // One PROPFIND; `use` sees every entry that was found. False when the
    // search must stop (m_result then holds the error).
    template <typename Use>
    bool ask(const QUrl& url, int depth, const QList<QByteArray>& props, Use use)
    {
        // Checked before any request, so nothing, the login included, goes to the other server.
        if (elsewhere(url)) {
            // A principal or home on another server: the login goes there
            // only once the user agreed.
            stopElsewhere(url);
            return false;
        }
        const DavResponse r = m_client.propfind(url, depth, propfindBody(props));
        // A failure that does not stop all requests only records its error, and only if it is the
        // first one. The search then moves on to the next address.
        if (!r.ok()) {
            if (stopsAllRequests(r.error)) {
                stop(r);
                return false;
            }
            if (m_firstProblem == DavError::None)
                m_firstProblem = r.error;
            return true;
        }
        // Relative addresses are the answering server's (after redirections).
        const MultiStatus ms = parseMultiStatus(r.body, r.url.isEmpty() ? url : r.url);
        if (!ms.ok()) {
            if (m_firstProblem == DavError::None)
                m_firstProblem = DavError::BadAnswer;
            return true;
        }
        // Set even if no entry has a 2xx status, because the server did answer with a readable
        // multistatus.
        m_answered = true;
        for (const DavEntry& e : ms.entries) {
            // Entries with a status outside 200–299, such as a 404, never reach use.
            if (e.status >= 200 && e.status < 300)
                use(e);
        }
        return true;
    }

    bool elsewhere(const QUrl& url) const
    {
        // The same origin as the start URL always passes; any other origin passes only if the
        // client may follow there.
        return originOf(url) != originOf(m_start) && !m_client.mayFollowTo(url);
    }

    void stopElsewhere(const QUrl& url)
    {
        // Builds a response as though a request had failed, so stop records OtherServer, the
        // message and the redirect just as it does for a real failure.
        DavResponse r;
        r.error = DavError::OtherServer;
        r.message =
            u"%1 names another server, %2, for your account; Zarn does not send your login there."_s
                .arg(serverOf(m_start), serverOf(url));
        r.redirect = url;
        stop(r);
    }

    void stop(const DavResponse& r)
    {
        // Clears the collections found so far, so a stopped search returns an error with empty
        // lists.
        m_result.addressBooks.clear();
        m_result.taskLists.clear();
        m_result.error = r.error;
        m_result.message = r.message;
        m_result.fingerprint = r.fingerprint;
        m_result.redirect = r.redirect;
    }

    void classify(const DavEntry& e)
    {
        // m_seen holds only collections that were kept. An href skipped for being on another
        // server is not inserted, and m_elsewhere keeps only the first such href.
        if (m_seen.contains(e.href))
            return;
        // For example, components {"VEVENT"} is skipped, while {} and {"VEVENT","VTODO"} both
        // count as task lists.
        const bool taskList =
            e.calendar && (e.components.isEmpty() || e.components.contains(u"VTODO"_s));
        if (!e.addressBook && !taskList)
            return;
        if (elsewhere(e.href)) {
            // Syncing it would send the login to that server: asked first.
            if (!m_elsewhere.isValid())
                m_elsewhere = e.href;
            return;
        }
        m_seen.insert(e.href);
        DavCollection c{e.href, e.displayName.isEmpty() ? lastSegment(e.href) : e.displayName};
        // A resource that is both an address book and a task list goes into both lists.
        if (e.addressBook)
            m_result.addressBooks.append(c);
        if (taskList)
            m_result.taskLists.append(c);
    }

    DavClient& m_client;
    QUrl m_start;
    Discovered m_result;
    QSet<QUrl> m_seen;
    QUrl m_elsewhere;        // a collection on another server, not yet agreed to
    bool m_answered = false; // some request gave a readable multistatus
    DavError m_firstProblem = DavError::None;
};

} // namespace

Discovered discoverCollections(DavClient& client, const QUrl& server)
{
    QUrl start = server;
    // "dav.example.org" typed without a scheme.
    if (start.scheme().isEmpty() && !server.toString().isEmpty())
        start = QUrl(u"https://"_s + server.toString());
    // An empty path becomes "/", so the error message always shows a path and the well-known paths
    // resolve from a rooted URL.
    if (start.path().isEmpty())
        start.setPath(u"/"_s);
    return Search(client, start).run();
}

} // namespace zarn
