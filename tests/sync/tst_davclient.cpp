// The WebDAV client, the multistatus reader and discovery: against a real
// radicale on the loopback address, against a small scripted HTTP server for
// what radicale cannot be made to do (5xx, redirects, silence), and without
// any network for the XML.
#include "RadicaleServer.h"
#include "ScriptedServer.h"
#include "sync/DavClient.h"
#include "sync/DavXml.h"
#include "sync/Discovery.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QXmlStreamReader>

#include <atomic>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;

Q_DECLARE_METATYPE(zarn::DavError)

namespace {

const QString alice = u"alice"_s;
// Beyond ASCII on purpose: Basic credentials are UTF-8.
const QString alicePassword = u"s\u00e9cret pw"_s;
const QString dora = u"dora"_s;
const QString doraPassword = u"dora-pw"_s;

QByteArray card(const QByteArray& uid, const QByteArray& name)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + name + "\r\nN:" + name +
           ";;;;\r\nEND:VCARD\r\n";
}

QByteArray todo(const QByteArray& uid, const QByteArray& summary)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zarn//Tests//EN\r\nBEGIN:VTODO\r\nUID:" +
           uid + "\r\nDTSTAMP:20240101T000000Z\r\nSUMMARY:" + summary +
           "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";
}

const QByteArray vcardType = "text/vcard; charset=utf-8";
const QByteArray icalType = "text/calendar; charset=utf-8";

DavClient::Options optionsFor(const QString& user, const QString& password)
{
    DavClient::Options o;
    o.user = user;
    o.password = password;
    o.timeout = std::chrono::milliseconds(15000);
    return o;
}

QStringList hrefPaths(const QList<DavEntry>& entries)
{
    QStringList out;
    for (const DavEntry& e : entries)
        out.append(e.href.path());
    out.sort();
    return out;
}

const DavEntry* entryFor(const QList<DavEntry>& entries, const QUrl& href)
{
    for (const DavEntry& e : entries) {
        if (e.href == href)
            return &e;
    }
    return nullptr;
}

} // namespace

class TestDavClient final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void discoveryFindsAddressBooksAndTaskLists_data();
    void discoveryFindsAddressBooksAndTaskLists();
    void discoveryReportsClientErrors_data();
    void discoveryReportsClientErrors();
    void discoveryWithoutPrincipalSearchesTheUrlGiven();
    void discoveryThroughWellKnownRedirect();
    void discoveryOfAWebSiteSaysSo();
    void discoveryAsksBeforeAnotherServer_data();
    void discoveryAsksBeforeAnotherServer();

    void createReadChangeDelete();
    void syncCollectionNamesChangesAndDeletes();
    void multigetReturnsDataAndEtags_data();
    void multigetReturnsDataAndEtags();
    void todoQueryListsTasks();
    void runKeepsOrderWithManyInFlight();

    void runAnswersRequestsThatNeverLeave();
    void worksFromAWorkerThread();

    void wrongPasswordIsUnauthorized();
    void closedPortIsUnreachable();
    void isLocalAddress_data();
    void isLocalAddress();
    void plainHttpElsewhereIsRefusedWithoutNetwork_data();
    void plainHttpElsewhereIsRefusedWithoutNetwork();
    void selfSignedCertificate_data();
    void selfSignedCertificate();

    void statusesAndRetries_data();
    void statusesAndRetries();
    void cutOffAnswer_data();
    void cutOffAnswer();
    void requestHeaders();
    void redirects_data();
    void redirects();
    void redirectToAnotherServerSendsNothingThere_data();
    void redirectToAnotherServerSendsNothingThere();
    void answersLargerThanTheCapAreCutOff_data();
    void answersLargerThanTheCapAreCutOff();
    void silentServerTimesOut();
    void cancelFromAnotherThread();
    void cancelBeforeRunTouchesNothing();

    void parseHrefsStatusesAndEtags_data();
    void parseHrefsStatusesAndEtags();
    void parseProperties();
    void parseRejectsWhatIsNotAMultistatus_data();
    void parseRejectsWhatIsNotAMultistatus();
    void parseLeavesOutAnObjectLargerThanTheCap();
    void requestBodiesReadBack();

private:
    std::unique_ptr<RadicaleServer> m_server;
    std::unique_ptr<RadicaleServer> m_tlsServer;
    QUrl m_contacts; // alice's address book for the record tests
    QUrl m_tasks;    // alice's task list
    QUrl m_people;   // dora's only address book
    QUrl m_jobs;     // dora's only task list (beside an event calendar)
};

void TestDavClient::initTestCase()
{
    m_server = std::make_unique<RadicaleServer>();
    m_server->addUser(alice, alicePassword);
    m_server->addUser(dora, doraPassword);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    m_contacts = m_server->makeAddressBook(alice, u"contacts"_s, u"Contacts"_s);
    m_tasks = m_server->makeTaskList(alice, u"tasks"_s, u"Tasks"_s);
    QVERIFY(m_contacts.isValid());
    QVERIFY(m_tasks.isValid());
}

void TestDavClient::cleanupTestCase()
{
    m_server.reset();
    m_tlsServer.reset();
}

// --- discovery ----------------------------------------------------------------

void TestDavClient::discoveryFindsAddressBooksAndTaskLists_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("server root") << u"/"_s;
    QTest::newRow("principal") << u"/dora/"_s;
    QTest::newRow("a collection") << u"/dora/people/"_s;
    QTest::newRow("no path") << QString();
}

void TestDavClient::discoveryFindsAddressBooksAndTaskLists()
{
    QFETCH(QString, start);
    // Dora's collections, made once for every row.
    if (m_people.isEmpty()) {
        m_people = m_server->makeAddressBook(dora, u"people"_s, u"People \u00e0 la carte"_s);
        m_jobs = m_server->makeTaskList(dora, u"jobs"_s, u"Jobs"_s);
        QVERIFY(m_people.isValid() && m_jobs.isValid());
        QVERIFY(m_server->makeEventCalendar(dora, u"events"_s).isValid());
    }
    DavClient client(optionsFor(dora, doraPassword));
    QUrl url = m_server->baseUrl();
    url.setPath(start);
    const Discovered found = discoverCollections(client, url);
    QVERIFY2(found.ok(), qPrintable(found.message));
    QCOMPARE(found.addressBooks.size(), 1);
    QCOMPARE(found.addressBooks[0].url, m_people);
    QCOMPARE(found.addressBooks[0].displayName, u"People \u00e0 la carte"_s);
    QCOMPARE(found.taskLists.size(), 1); // the event calendar is left out
    QCOMPARE(found.taskLists[0].url, m_jobs);
    QCOMPARE(found.taskLists[0].displayName, u"Jobs"_s);
}

void TestDavClient::discoveryReportsClientErrors_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<DavError>("error");
    QTest::newRow("wrong password") << u"nope"_s << false << DavError::Unauthorized;
    QTest::newRow("nobody listening") << doraPassword << true << DavError::Unreachable;
}

void TestDavClient::discoveryReportsClientErrors()
{
    QFETCH(QString, password);
    QFETCH(bool, closed);
    QFETCH(DavError, error);
    DavClient client(optionsFor(dora, password));
    QUrl url = m_server->baseUrl();
    if (closed)
        url.setPort(RadicaleServer::closedPort());
    const Discovered found = discoverCollections(client, url);
    QCOMPARE(found.error, error);
    QVERIFY(found.addressBooks.isEmpty() && found.taskLists.isEmpty());
    QVERIFY2(found.message.contains(u"127.0.0.1"_s), qPrintable(found.message));
}

namespace {

QByteArray multistatus(const QByteArray& responses)
{
    return "<?xml version='1.0'?><d:multistatus xmlns:d='DAV:'"
           " xmlns:card='urn:ietf:params:xml:ns:carddav'"
           " xmlns:cal='urn:ietf:params:xml:ns:caldav'>" +
           responses + "</d:multistatus>";
}

QByteArray found(const QByteArray& href, const QByteArray& props)
{
    return "<d:response><d:href>" + href + "</d:href><d:propstat><d:prop>" + props +
           "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
}

const QByteArray xmlType = "Content-Type: application/xml; charset=utf-8\r\n";

} // namespace

void TestDavClient::discoveryWithoutPrincipalSearchesTheUrlGiven()
{
    ScriptedServer server;
    // The URL given: a plain collection, no principal.
    server.answer(207, xmlType,
                  multistatus(found("/dav/", "<d:resourcetype><d:collection/></d:resourcetype>")));
    server.answer(404); // /.well-known/carddav
    server.answer(404); // /.well-known/caldav
    server.answer(
        207, xmlType,
        multistatus(
            found("/dav/", "<d:resourcetype><d:collection/></d:resourcetype>") +
            found("/dav/Friends%20%26%20Family/",
                  "<d:resourcetype><d:collection/><card:addressbook/></d:resourcetype>") +
            found("/dav/chores/",
                  "<d:resourcetype><d:collection/><cal:calendar/></d:resourcetype>") +
            found("/dav/meetings/",
                  "<d:resourcetype><d:collection/><cal:calendar/></d:resourcetype>"
                  "<cal:supported-calendar-component-set><cal:comp name='VEVENT'/>"
                  "</cal:supported-calendar-component-set>") +
            found("/dav/mixed/",
                  "<d:resourcetype><d:collection/><cal:calendar/></d:resourcetype>"
                  "<d:displayname>Mixed</d:displayname><cal:supported-calendar-component-set>"
                  "<cal:comp name='VEVENT'/><cal:comp name='VTODO'/>"
                  "</cal:supported-calendar-component-set>")));
    DavClient client(optionsFor(alice, alicePassword));
    const Discovered result = discoverCollections(client, server.url(u"/dav/"_s));
    QVERIFY2(result.ok(), qPrintable(result.message));

    QCOMPARE(result.addressBooks.size(), 1);
    QCOMPARE(result.addressBooks[0].url, server.url(u"/dav/Friends%20%26%20Family/"_s));
    QCOMPARE(result.addressBooks[0].displayName, u"Friends & Family"_s); // from the URL
    QCOMPARE(result.taskLists.size(), 2); // no component set, and one with VTODO
    QCOMPARE(result.taskLists[0].url, server.url(u"/dav/chores/"_s));
    QCOMPARE(result.taskLists[0].displayName, u"chores"_s);
    QCOMPARE(result.taskLists[1].displayName, u"Mixed"_s);

    QStringList asked;
    for (const auto& seen : server.seen())
        asked.append(QString::fromUtf8(seen.method + ' ' + seen.path + ' ' + seen.header("Depth")));
    QCOMPARE(asked, (QStringList{u"PROPFIND /dav/ 0"_s, u"PROPFIND /.well-known/carddav 0"_s,
                                 u"PROPFIND /.well-known/caldav 0"_s, u"PROPFIND /dav/ 1"_s}));
}

void TestDavClient::discoveryThroughWellKnownRedirect()
{
    ScriptedServer server;
    server.answer(405); // the server root does not speak WebDAV
    server.answer(301, "Location: /remote.php/dav/\r\n");
    server.answer(
        207, xmlType,
        multistatus(found("/remote.php/dav/",
                          "<d:current-user-principal><d:href>/remote.php/dav/principals/alice/"
                          "</d:href></d:current-user-principal>")));
    server.answer(
        207, xmlType,
        multistatus(found("/remote.php/dav/",
                          "<d:current-user-principal><d:href>/remote.php/dav/principals/alice/"
                          "</d:href></d:current-user-principal>")));
    server.answer(
        207, xmlType,
        multistatus(found("/remote.php/dav/principals/alice/",
                          "<card:addressbook-home-set><d:href>/remote.php/dav/cards/alice/"
                          "</d:href></card:addressbook-home-set><cal:calendar-home-set>"
                          "<d:href>/remote.php/dav/cals/alice/</d:href>"
                          "</cal:calendar-home-set>")));
    server.answer(
        207, xmlType,
        multistatus(found("/remote.php/dav/cards/alice/contacts/",
                          "<d:resourcetype><d:collection/><card:addressbook/></d:resourcetype>"
                          "<d:displayname>Contacts</d:displayname>")));
    server.answer(
        207, xmlType,
        multistatus(found("/remote.php/dav/cals/alice/tasks/",
                          "<d:resourcetype><d:collection/><cal:calendar/></d:resourcetype>"
                          "<d:displayname>Tasks</d:displayname>"
                          "<cal:supported-calendar-component-set><cal:comp name='VTODO'/>"
                          "</cal:supported-calendar-component-set>")));
    DavClient client(optionsFor(alice, alicePassword));
    const Discovered result = discoverCollections(client, server.url());
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(result.addressBooks.size(), 1);
    QCOMPARE(result.addressBooks[0].url, server.url(u"/remote.php/dav/cards/alice/contacts/"_s));
    QCOMPARE(result.addressBooks[0].displayName, u"Contacts"_s);
    QCOMPARE(result.taskLists.size(), 1);
    QCOMPARE(result.taskLists[0].url, server.url(u"/remote.php/dav/cals/alice/tasks/"_s));

    QStringList asked;
    for (const auto& seen : server.seen())
        asked.append(QString::fromUtf8(seen.method + ' ' + seen.path + ' ' + seen.header("Depth")));
    QCOMPARE(asked,
             (QStringList{u"PROPFIND / 0"_s, u"PROPFIND /.well-known/carddav 0"_s,
                          u"PROPFIND /remote.php/dav/ 0"_s, u"PROPFIND /.well-known/caldav 0"_s,
                          u"PROPFIND /remote.php/dav/principals/alice/ 0"_s,
                          u"PROPFIND /remote.php/dav/cards/alice/ 1"_s,
                          u"PROPFIND /remote.php/dav/cals/alice/ 1"_s}));
}

void TestDavClient::discoveryOfAWebSiteSaysSo()
{
    ScriptedServer server;
    const QByteArray page = "<html><body>Welcome</body></html>";
    server.answer(200, "Content-Type: text/html\r\n", page);
    server.answer(404);
    server.answer(404);
    server.answer(200, "Content-Type: text/html\r\n", page);
    DavClient client(optionsFor(alice, alicePassword));
    const Discovered result = discoverCollections(client, server.url(u"/shop/"_s));
    QCOMPARE(result.error, DavError::BadAnswer);
    QCOMPARE(result.message,
             u"127.0.0.1 does not answer as a CardDAV or CalDAV server at /shop/."_s);
    QCOMPARE(server.seen().size(), 4);
}

namespace {

QByteArray basicFor(const QString& user, const QString& password)
{
    return "Basic " + (user.toUtf8() + ':' + password.toUtf8()).toBase64();
}

QByteArray rawAnswer(int status, const QByteArray& headers, const QByteArray& body = {})
{
    return "HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n" + headers +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// A second server whose principal, home and one address book are found
// under /dav/.
QByteArray otherServerAnswer(const ScriptedServer::Seen& seen)
{
    if (seen.path == "/dav/" || seen.path == "/dav/principals/alice/")
        return rawAnswer(
            207, xmlType,
            multistatus(found(seen.path,
                              "<d:current-user-principal><d:href>/dav/principals/alice/</d:href>"
                              "</d:current-user-principal><card:addressbook-home-set><d:href>"
                              "/dav/cards/</d:href></card:addressbook-home-set>")));
    if (seen.path == "/dav/cards/")
        return rawAnswer(
            207, xmlType,
            multistatus(found("/dav/cards/book/",
                              "<d:resourcetype><d:collection/><card:addressbook/>"
                              "</d:resourcetype><d:displayname>Book</d:displayname>")));
    return rawAnswer(404, {});
}

} // namespace

void TestDavClient::discoveryAsksBeforeAnotherServer_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("agreed");
    // The server typed redirects its well-known address to another one.
    QTest::newRow("well-known redirect") << u"redirect"_s << false;
    QTest::newRow("well-known redirect, agreed to") << u"redirect"_s << true;
    // The server typed names a principal on another one.
    QTest::newRow("principal elsewhere") << u"principal"_s << false;
    QTest::newRow("principal elsewhere, agreed to") << u"principal"_s << true;
    // The server typed names an address book home on another one.
    QTest::newRow("home elsewhere") << u"home"_s << false;
    QTest::newRow("home elsewhere, agreed to") << u"home"_s << true;
    // The home lists an address book on another one.
    QTest::newRow("collection elsewhere") << u"collection"_s << false;
    QTest::newRow("collection elsewhere, agreed to") << u"collection"_s << true;
}

void TestDavClient::discoveryAsksBeforeAnotherServer()
{
    QFETCH(QString, how);
    QFETCH(bool, agreed);
    ScriptedServer other; // another port: another server
    other.respondWith(otherServerAnswer);
    ScriptedServer typed;
    const QByteArray otherBase = "http://127.0.0.1:" + QByteArray::number(other.port());
    typed.respondWith([&](const ScriptedServer::Seen& seen) {
        if (seen.path == "/.well-known/carddav" && how == u"redirect"_s)
            return rawAnswer(301, "Location: " + otherBase + "/dav/\r\n");
        if (seen.path == "/" && how == u"principal"_s)
            return rawAnswer(
                207, xmlType,
                multistatus(found("/", "<d:current-user-principal><d:href>" + otherBase +
                                           "/dav/principals/alice/</d:href>"
                                           "</d:current-user-principal>")));
        if (seen.path == "/" && how == u"home"_s)
            return rawAnswer(
                207, xmlType,
                multistatus(found("/", "<card:addressbook-home-set><d:href>" + otherBase +
                                           "/dav/cards/</d:href></card:addressbook-home-set>")));
        if (seen.path == "/" && how == u"collection"_s)
            return rawAnswer(
                207, xmlType,
                multistatus(found("/", "<card:addressbook-home-set><d:href>/home/</d:href>"
                                       "</card:addressbook-home-set>")));
        if (seen.path == "/home/")
            return rawAnswer(
                207, xmlType,
                multistatus(found(otherBase + "/dav/cards/book/",
                                  "<d:resourcetype><d:collection/><card:addressbook/>"
                                  "</d:resourcetype><d:displayname>Book</d:displayname>")));
        if (seen.path == "/")
            return rawAnswer(
                207, xmlType,
                multistatus(found("/", "<d:resourcetype><d:collection/></d:resourcetype>")));
        return rawAnswer(404, {});
    });
    DavClient::Options options = optionsFor(alice, alicePassword);
    if (agreed)
        options.otherServers = {originOf(other.url())};
    DavClient client(options);
    const Discovered result = discoverCollections(client, typed.url());
    const QUrl book = other.url(u"/dav/cards/book/"_s);
    if (!agreed) {
        QCOMPARE(result.error, DavError::OtherServer);
        QCOMPARE(other.connections(), 0); // nothing went there, the login least of all
        QVERIFY(result.addressBooks.isEmpty() && result.taskLists.isEmpty());
        const QString servers = u"127.0.0.1:%1"_s.arg(typed.port());
        const QString elsewhere = u"127.0.0.1:%1"_s.arg(other.port());
        if (how == u"redirect"_s) {
            QCOMPARE(result.redirect, other.url(u"/dav/"_s));
            QCOMPARE(result.message,
                     u"%1 sends the request on to another server, %2; Zarn does not send your "
                     u"login or data there."_s.arg(servers, elsewhere));
        } else {
            QCOMPARE(result.redirect, how == u"principal"_s ? other.url(u"/dav/principals/alice/"_s)
                                      : how == u"home"_s    ? other.url(u"/dav/cards/"_s)
                                                            : book);
            QCOMPARE(result.message,
                     u"%1 names another server, %2, for your account; Zarn does not send your "
                     u"login there."_s.arg(servers, elsewhere));
        }
        return;
    }
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(result.addressBooks.size(), 1);
    QCOMPARE(result.addressBooks[0].url, book);
    QCOMPARE(result.addressBooks[0].displayName, u"Book"_s);
    if (how != u"collection"_s) {
        QVERIFY(!other.seen().isEmpty());
        for (const auto& seen : other.seen())
            QCOMPARE(seen.header("Authorization"), basicFor(alice, alicePassword));
    }
}

// --- records --------------------------------------------------------------------

void TestDavClient::createReadChangeDelete()
{
    DavClient client(optionsFor(alice, alicePassword));
    const QUrl url = m_contacts.resolved(QUrl(u"crud.vcf"_s));
    const QByteArray first = card("crud", "Ada Lovelace");

    const DavResponse created = client.put(url, first, vcardType, {}, true);
    QVERIFY2(created.ok(), qPrintable(created.message));
    QVERIFY(created.status == 201 || created.status == 204);
    QVERIFY(created.etag.startsWith('"') && created.etag.endsWith('"'));

    const DavResponse again = client.put(url, first, vcardType, {}, true);
    QCOMPARE(again.error, DavError::Precondition);
    QCOMPARE(again.status, 412);

    const DavResponse got = client.get(url);
    QVERIFY2(got.ok(), qPrintable(got.message));
    QCOMPARE(got.body, first);
    QCOMPARE(got.etag, created.etag);

    const QByteArray second = card("crud", "Ada King");
    const DavResponse changed = client.put(url, second, vcardType, created.etag);
    QVERIFY2(changed.ok(), qPrintable(changed.message));
    QVERIFY(!changed.etag.isEmpty());
    QVERIFY(changed.etag != created.etag);

    const DavResponse stale = client.put(url, card("crud", "Lost"), vcardType, created.etag);
    QCOMPARE(stale.error, DavError::Precondition);
    QVERIFY(!stale.message.isEmpty());
    QCOMPARE(client.get(url).body, second);

    QCOMPARE(client.remove(url, created.etag).error, DavError::Precondition);
    const DavResponse removed = client.remove(url, changed.etag);
    QVERIFY2(removed.ok(), qPrintable(removed.message));
    const DavResponse gone = client.get(url);
    QCOMPARE(gone.error, DavError::NotFound);
    QCOMPARE(gone.status, 404);
}

void TestDavClient::syncCollectionNamesChangesAndDeletes()
{
    const QUrl book = m_server->makeAddressBook(alice, u"synced"_s);
    QVERIFY(book.isValid());
    DavClient zarn(optionsFor(alice, alicePassword));
    DavClient phone(optionsFor(alice, alicePassword));
    const QUrl kept = book.resolved(QUrl(u"kept.vcf"_s));
    const QUrl doomed = book.resolved(QUrl(u"doomed.vcf"_s));
    const QUrl fresh = book.resolved(QUrl(u"fresh%20one.vcf"_s));
    QVERIFY(zarn.put(kept, card("kept", "Kept"), vcardType, {}, true).ok());
    const DavResponse doomedPut = zarn.put(doomed, card("doomed", "Doomed"), vcardType, {}, true);
    QVERIFY(doomedPut.ok());

    const DavResponse first = zarn.report(book, 0, syncCollectionBody({}));
    QVERIFY2(first.ok(), qPrintable(first.message));
    const MultiStatus initial = parseMultiStatus(first.body, book);
    QVERIFY2(initial.ok(), qPrintable(initial.error));
    QVERIFY(!initial.syncToken.isEmpty());
    QCOMPARE(hrefPaths(initial.entries), (QStringList{doomed.path(), kept.path()}));
    const DavEntry* doomedEntry = entryFor(initial.entries, doomed);
    QVERIFY(doomedEntry);
    QCOMPARE(doomedEntry->status, 200);
    QCOMPARE(doomedEntry->etag, doomedPut.etag);

    // Another device adds one card and deletes another.
    const DavResponse added = phone.put(fresh, card("fresh", "Fresh"), vcardType, {}, true);
    QVERIFY(added.ok());
    QVERIFY(phone.remove(doomed, doomedPut.etag).ok());

    const DavResponse next = zarn.report(book, 0, syncCollectionBody(initial.syncToken));
    QVERIFY2(next.ok(), qPrintable(next.message));
    const MultiStatus changes = parseMultiStatus(next.body, book);
    QVERIFY2(changes.ok(), qPrintable(changes.error));
    QVERIFY(!changes.syncToken.isEmpty());
    QVERIFY(changes.syncToken != initial.syncToken);
    QCOMPARE(changes.entries.size(), 2);
    const DavEntry* freshEntry = entryFor(changes.entries, fresh);
    QVERIFY2(freshEntry, qPrintable(hrefPaths(changes.entries).join(u' ')));
    QCOMPARE(freshEntry->status, 200);
    QCOMPARE(freshEntry->etag, added.etag);
    const DavEntry* deleted = entryFor(changes.entries, doomed);
    QVERIFY(deleted);
    QCOMPARE(deleted->status, 404);
    QVERIFY(deleted->etag.isEmpty());
}

void TestDavClient::multigetReturnsDataAndEtags_data()
{
    QTest::addColumn<bool>("tasks");
    QTest::newRow("address book") << false;
    QTest::newRow("task list") << true;
}

void TestDavClient::multigetReturnsDataAndEtags()
{
    QFETCH(bool, tasks);
    DavClient client(optionsFor(alice, alicePassword));
    const QUrl collection = tasks ? m_tasks : m_contacts;
    QList<QUrl> hrefs;
    QList<QByteArray> etags;
    const QList<QByteArray> uids = {"multi-1", "multi-2"};
    for (const QByteArray& uid : uids) {
        const QUrl url =
            collection.resolved(QUrl(QString::fromLatin1(uid) + (tasks ? u".ics"_s : u".vcf"_s)));
        // Text beyond ASCII and a character XML must escape.
        const QByteArray bytes = tasks ? todo(uid, "T\xc3\xa2"
                                                   "che <" +
                                                       uid + ">")
                                       : card(uid, "Z\xc3\xb6"
                                                   "e & " +
                                                       uid);
        const DavResponse r = client.put(url, bytes, tasks ? icalType : vcardType, {}, true);
        QVERIFY2(r.ok(), qPrintable(r.message));
        hrefs.append(url);
        etags.append(r.etag);
    }
    const QByteArray body = tasks ? calendarMultigetBody(hrefs) : addressBookMultigetBody(hrefs);
    const DavResponse r = client.report(collection, 1, body);
    QVERIFY2(r.ok(), qPrintable(r.message));
    QCOMPARE(r.status, 207);
    const MultiStatus ms = parseMultiStatus(r.body, collection);
    QVERIFY2(ms.ok(), qPrintable(ms.error));
    QCOMPARE(ms.entries.size(), 2);
    for (qsizetype i = 0; i < hrefs.size(); ++i) {
        const DavEntry* e = entryFor(ms.entries, hrefs[i]);
        QVERIFY(e);
        QCOMPARE(e->status, 200);
        QCOMPARE(e->etag, etags[i]);
        // The same bytes as a GET gives (radicale may have re-serialised what
        // it was sent), CR LF line ends included.
        const DavResponse got = client.get(hrefs[i]);
        QVERIFY(got.ok());
        QCOMPARE(e->data, got.body);
        QVERIFY(e->data.contains(tasks ? "T\xc3\xa2"
                                         "che <" +
                                             uids[i] + ">\r\n"
                                       : "Z\xc3\xb6"
                                         "e & " +
                                             uids[i] + "\r\n"));
    }
}

void TestDavClient::todoQueryListsTasks()
{
    const QUrl list = m_server->makeTaskList(alice, u"queried"_s);
    QVERIFY(list.isValid());
    DavClient client(optionsFor(alice, alicePassword));
    const QUrl one = list.resolved(QUrl(u"one.ics"_s));
    const QUrl two = list.resolved(QUrl(u"two.ics"_s));
    const DavResponse a = client.put(one, todo("q1", "One"), icalType, {}, true);
    const DavResponse b = client.put(two, todo("q2", "Two"), icalType, {}, true);
    QVERIFY(a.ok() && b.ok());
    const DavResponse r = client.report(list, 1, todoQueryBody());
    QVERIFY2(r.ok(), qPrintable(r.message));
    const MultiStatus ms = parseMultiStatus(r.body, list);
    QVERIFY2(ms.ok(), qPrintable(ms.error));
    QCOMPARE(hrefPaths(ms.entries), (QStringList{one.path(), two.path()}));
    QCOMPARE(entryFor(ms.entries, one)->etag, a.etag);
    QCOMPARE(entryFor(ms.entries, two)->etag, b.etag);
}

void TestDavClient::runKeepsOrderWithManyInFlight()
{
    const QUrl book = m_server->makeAddressBook(alice, u"bulk"_s);
    QVERIFY(book.isValid());
    DavClient::Options options = optionsFor(alice, alicePassword);
    options.parallel = 6;
    DavClient client(options);

    const int count = 200;
    const int refused = 117; // one request that must fail, in the middle
    QList<DavRequest> puts;
    for (int i = 0; i < count; ++i) {
        DavRequest r;
        r.method = "PUT";
        r.url = book.resolved(QUrl(u"card-%1.vcf"_s.arg(i)));
        r.body = card("bulk-" + QByteArray::number(i), "Person " + QByteArray::number(i));
        r.contentType = vcardType;
        if (i == refused)
            r.ifMatch = "\"no-such-etag\"";
        else
            r.ifNoneMatch = true;
        puts.append(r);
    }
    const QList<DavResponse> putAnswers = client.run(puts);
    QCOMPARE(putAnswers.size(), count);
    for (int i = 0; i < count; ++i) {
        if (i == refused) {
            QVERIFY(putAnswers[i].error == DavError::Precondition ||
                    putAnswers[i].error == DavError::NotFound);
            continue;
        }
        QVERIFY2(putAnswers[i].ok(), qPrintable(u"%1: %2"_s.arg(i).arg(putAnswers[i].message)));
        QVERIFY(!putAnswers[i].etag.isEmpty());
    }

    QList<DavRequest> gets;
    for (int i = count - 1; i >= 0; --i) {
        DavRequest r;
        r.method = "GET";
        r.url = puts[i].url;
        gets.append(r);
    }
    const QList<DavResponse> got = client.run(gets);
    QCOMPARE(got.size(), count);
    for (int k = 0; k < count; ++k) {
        const int i = count - 1 - k;
        if (i == refused) {
            QCOMPARE(got[k].error, DavError::NotFound);
            continue;
        }
        QVERIFY2(got[k].ok(), qPrintable(got[k].message));
        QCOMPARE(got[k].body, puts[i].body);
        QCOMPARE(got[k].etag, putAnswers[i].etag);
    }
}

void TestDavClient::runAnswersRequestsThatNeverLeave()
{
    // Many requests refused before any connection, one real one among them.
    DavClient client(optionsFor(alice, alicePassword));
    const int count = 20000;
    const int real = 12345;
    QList<DavRequest> requests(count);
    for (int i = 0; i < count; ++i) {
        requests[i].method = "GET";
        requests[i].url = i == real ? m_contacts
                          : i % 2   ? QUrl(u"http://dav.example.org/%1.vcf"_s.arg(i))
                                    : QUrl(u"ftp://dav.example.org/%1.vcf"_s.arg(i));
    }
    const QList<DavResponse> answers = client.run(requests);
    QCOMPARE(answers.size(), count);
    for (int i = 0; i < count; ++i) {
        if (i == real) {
            QVERIFY2(answers[i].status != 0, qPrintable(answers[i].message));
            continue;
        }
        QCOMPARE(answers[i].error, DavError::Refused);
        QVERIFY(answers[i].message.contains(u"%1.vcf"_s.arg(i)) == (i % 2 == 0));
    }
}

void TestDavClient::worksFromAWorkerThread()
{
    // Made on this thread and used here first, then used where the sync runs.
    DavClient client(optionsFor(alice, alicePassword));
    const QUrl url = m_contacts.resolved(QUrl(u"threaded.vcf"_s));
    QVERIFY(client.put(url, card("threaded", "Thread"), vcardType, {}, true).ok());
    DavResponse got;
    Discovered found;
    std::thread worker([&] {
        got = client.get(url);
        found = discoverCollections(client, m_server->baseUrl());
    });
    worker.join();
    QVERIFY2(got.ok(), qPrintable(got.message));
    QCOMPARE(got.body, card("threaded", "Thread"));
    QVERIFY2(found.ok(), qPrintable(found.message));
    QVERIFY(!found.addressBooks.isEmpty());
    QVERIFY(client.remove(url, got.etag).ok()); // and back here again
}

// --- failures -------------------------------------------------------------------

void TestDavClient::wrongPasswordIsUnauthorized()
{
    const QString wrong = u"Not-The-Password-42"_s;
    DavClient client(optionsFor(alice, wrong));
    const DavResponse r = client.propfind(m_contacts, 0, propfindBody({"d:getetag"}));
    QCOMPARE(r.error, DavError::Unauthorized);
    QCOMPARE(r.status, 401);
    QCOMPARE(r.message, u"Wrong user name or password for 127.0.0.1."_s);
    QVERIFY(!r.message.contains(wrong));

    // The right one still works (nothing cached from the refusal).
    DavClient right(optionsFor(alice, alicePassword));
    QVERIFY(right.propfind(m_contacts, 0, propfindBody({"d:getetag"})).ok());
}

void TestDavClient::closedPortIsUnreachable()
{
    DavClient client(optionsFor(alice, alicePassword));
    QUrl url = m_server->baseUrl();
    url.setPort(RadicaleServer::closedPort());
    const DavResponse r = client.get(url);
    QCOMPARE(r.error, DavError::Unreachable);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.message, u"Cannot reach 127.0.0.1: connection refused."_s);
}

void TestDavClient::isLocalAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("local");
    QTest::newRow("localhost") << u"http://localhost:5232/"_s << true;
    QTest::newRow("LOCALHOST") << u"http://LOCALHOST/"_s << true;
    QTest::newRow("127.0.0.1") << u"http://127.0.0.1/"_s << true;
    QTest::newRow("127.8.9.10") << u"http://127.8.9.10/"_s << true;
    QTest::newRow("::1") << u"http://[::1]:8080/"_s << true;
    QTest::newRow("name") << u"http://dav.example.org/"_s << false;
    QTest::newRow("localhost as a prefix") << u"http://localhost.example.org/"_s << false;
    QTest::newRow("127 as a prefix") << u"http://127.0.0.1.example.org/"_s << false;
    QTest::newRow("128.0.0.1") << u"http://128.0.0.1/"_s << false;
    QTest::newRow("private network") << u"http://192.168.1.2/"_s << false;
    QTest::newRow("::2") << u"http://[::2]/"_s << false;
    QTest::newRow("no host") << u"http:///x"_s << false;
}

void TestDavClient::isLocalAddress()
{
    QFETCH(QString, url);
    QFETCH(bool, local);
    QCOMPARE(zarn::isLocalAddress(QUrl(url)), local);
}

void TestDavClient::plainHttpElsewhereIsRefusedWithoutNetwork_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("host");
    QTest::newRow("name") << u"http://dav.example.org/alice/"_s << u"dav.example.org"_s;
    QTest::newRow("address") << u"http://192.168.1.2:5232/"_s << u"192.168.1.2"_s;
    QTest::newRow("credentials in the address")
        << u"http://alice:secret@dav.example.org/"_s << u"dav.example.org"_s;
}

void TestDavClient::plainHttpElsewhereIsRefusedWithoutNetwork()
{
    QFETCH(QString, url);
    QFETCH(QString, host);
    // Every connection would go through this proxy: it must see none.
    ScriptedServer proxy;
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, u"127.0.0.1"_s, proxy.port()));
    DavClient::Options options = optionsFor(alice, alicePassword);
    options.timeout = std::chrono::milliseconds(300);
    options.retries = 0;
    DavClient client(options);
    const DavResponse r = client.get(QUrl(url));
    const int connectionsForHttp = proxy.connections();
    // The same address over HTTPS does go out (to the proxy, which stays
    // silent): the proxy would have seen the plain request.
    QUrl secure(url);
    secure.setScheme(u"https"_s);
    const DavResponse control = client.get(secure);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));

    QCOMPARE(r.error, DavError::Refused);
    QCOMPARE(r.message,
             u"Plain HTTP is only for servers on this computer; use https:// for %1."_s.arg(host));
    QVERIFY(!r.message.contains(u"secret"_s));
    QCOMPARE(connectionsForHttp, 0);
    QCOMPARE(control.error, DavError::Timeout);
    QCOMPARE(proxy.connections(), 1);
    QVERIFY(proxy.seen().value(0).method == "CONNECT");
}

void TestDavClient::selfSignedCertificate_data()
{
    QTest::addColumn<QString>("trust"); // "server", "server, spaced", "other" or none
    QTest::addColumn<bool>("works");
    QTest::newRow("not trusted") << QString() << false;
    QTest::newRow("trusted") << u"server"_s << true;
    QTest::newRow("trusted, written with colons") << u"server, spaced"_s << true;
    QTest::newRow("another certificate trusted") << u"other"_s << false;
}

void TestDavClient::selfSignedCertificate()
{
    QFETCH(QString, trust);
    QFETCH(bool, works);
    if (!m_tlsServer) {
        auto server = std::make_unique<RadicaleServer>();
        server->addUser(alice, alicePassword);
        QString error;
        QVERIFY2(server->start(&error, true), qPrintable(error));
        m_tlsServer = std::move(server);
    }
    const QByteArray fingerprint = m_tlsServer->certificateFingerprint();
    QCOMPARE(fingerprint.size(), 64);
    QString spaced;
    for (int i = 0; i < 64; i += 2)
        spaced += (i ? u":"_s : QString()) + QString::fromLatin1(fingerprint.mid(i, 2));

    DavClient::Options options = optionsFor(alice, alicePassword);
    if (trust == u"server"_s)
        options.trustedFingerprints = {QString::fromLatin1(fingerprint)};
    else if (trust == u"server, spaced"_s)
        options.trustedFingerprints = {spaced.toUpper()};
    else if (trust == u"other"_s)
        options.trustedFingerprints = {QString(64, u'a')};
    DavClient client(options);
    const QUrl url = m_tlsServer->baseUrl();
    QCOMPARE(url.scheme(), u"https"_s);
    const DavResponse r = client.propfind(url, 0, propfindBody({"d:current-user-principal"}));
    if (works) {
        QVERIFY2(r.ok(), qPrintable(r.message));
        QCOMPARE(r.status, 207);
        QVERIFY(r.fingerprint.isEmpty());
    } else {
        QCOMPARE(r.error, DavError::Certificate);
        QCOMPARE(r.fingerprint, fingerprint);
        QCOMPARE(r.message,
                 u"The certificate of 127.0.0.1 cannot be checked (SHA-256 fingerprint %1)."_s.arg(
                     spaced));
        const Discovered found = discoverCollections(client, url);
        QCOMPARE(found.error, DavError::Certificate);
        QCOMPARE(found.fingerprint, fingerprint);
    }
}

void TestDavClient::statusesAndRetries_data()
{
    QTest::addColumn<QList<int>>("script");
    QTest::addColumn<int>("retries");
    QTest::addColumn<DavError>("error");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("message");
    QTest::newRow("503 then 200") << QList<int>{503, 200} << 2 << DavError::None << 2 << QString();
    QTest::newRow("502, 504 then 207")
        << QList<int>{502, 504, 207} << 2 << DavError::None << 3 << QString();
    QTest::newRow("503 each time") << QList<int>{503, 503, 503} << 2 << DavError::Server << 3
                                   << u"127.0.0.1 answered with error 503 (Scripted)."_s;
    QTest::newRow("503, no retries")
        << QList<int>{503, 200} << 0 << DavError::Server << 1 << QString();
    QTest::newRow("400 not retried")
        << QList<int>{400, 200} << 2 << DavError::Server << 1 << QString();
    QTest::newRow("403") << QList<int>{403, 200} << 2 << DavError::Forbidden << 1 << QString();
    QTest::newRow("404") << QList<int>{404} << 2 << DavError::NotFound << 1 << QString();
    QTest::newRow("410") << QList<int>{410} << 2 << DavError::NotFound << 1 << QString();
    QTest::newRow("412") << QList<int>{412} << 2 << DavError::Precondition << 1 << QString();
    QTest::newRow("413") << QList<int>{413} << 2 << DavError::Full << 1
                         << u"The server 127.0.0.1 is full."_s;
    QTest::newRow("507") << QList<int>{507, 200} << 2 << DavError::Full << 1
                         << u"The server 127.0.0.1 is full."_s;
    QTest::newRow("500 not retried")
        << QList<int>{500, 200} << 2 << DavError::Server << 1 << QString();
}

void TestDavClient::statusesAndRetries()
{
    QFETCH(QList<int>, script);
    QFETCH(int, retries);
    QFETCH(DavError, error);
    QFETCH(int, requests);
    QFETCH(QString, message);
    ScriptedServer server;
    for (int status : script)
        server.answer(status, "ETag: \"e-" + QByteArray::number(status) + "\"\r\n", "body");
    DavClient::Options options = optionsFor(alice, alicePassword);
    options.retries = retries;
    DavClient client(options);
    const DavResponse r = client.put(server.url(u"/alice/c/x.vcf"_s), "BEGIN:VCARD", vcardType);
    QCOMPARE(r.error, error);
    QCOMPARE(server.seen().size(), requests);
    QCOMPARE(r.status, script[requests - 1]);
    if (error == DavError::None) {
        QCOMPARE(r.body, QByteArray("body"));
        QCOMPARE(r.etag, "\"e-" + QByteArray::number(r.status) + "\"");
    } else {
        QVERIFY(r.message.contains(u"127.0.0.1"_s));
    }
    if (!message.isEmpty())
        QCOMPARE(r.message, message);
    for (const auto& seen : server.seen())
        QCOMPARE(seen.body, QByteArray("BEGIN:VCARD")); // a retry sends the same body
}

void TestDavClient::cutOffAnswer_data()
{
    QTest::addColumn<int>("retries");
    QTest::addColumn<DavError>("error");
    QTest::newRow("tried again") << 1 << DavError::None;
    QTest::newRow("no retries left") << 0 << DavError::Unreachable;
}

void TestDavClient::cutOffAnswer()
{
    QFETCH(int, retries);
    QFETCH(DavError, error);
    ScriptedServer server;
    // The status arrives, then the connection drops before the body is whole.
    server.answerRaw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nBEGIN:VC");
    server.answer(200, {}, "BEGIN:VCARD\r\nEND:VCARD\r\n");
    DavClient::Options options = optionsFor(alice, alicePassword);
    options.retries = retries;
    DavClient client(options);
    const DavResponse r = client.get(server.url(u"/a.vcf"_s));
    QCOMPARE(r.error, error);
    if (error == DavError::None) {
        QCOMPARE(r.body, QByteArray("BEGIN:VCARD\r\nEND:VCARD\r\n"));
        QCOMPARE(server.seen().size(), 2);
    } else {
        QVERIFY(r.body.isEmpty()); // never half a record
        QCOMPARE(r.message, u"Cannot reach 127.0.0.1: the server closed the connection."_s);
    }
}

void TestDavClient::requestHeaders()
{
    ScriptedServer server;
    server.answer(207);
    server.answer(201);
    server.answer(204);
    DavClient client(optionsFor(alice, alicePassword));
    QVERIFY(client.propfind(server.url(u"/alice/"_s), 1, propfindBody({"d:displayname"})).ok());
    QVERIFY(client.put(server.url(u"/alice/c/new.vcf"_s), "CARD", vcardType, {}, true).ok());
    QVERIFY(client.remove(server.url(u"/alice/c/old.vcf"_s), "\"etag-1\"").ok());
    QCOMPARE(server.seen().size(), 3);

    const auto& propfind = server.seen()[0];
    QCOMPARE(propfind.method, QByteArray("PROPFIND"));
    QCOMPARE(propfind.path, QByteArray("/alice/"));
    QCOMPARE(propfind.header("Depth"), QByteArray("1"));
    QVERIFY(propfind.header("Content-Type").startsWith("application/xml"));
    QVERIFY(propfind.body.contains("displayname"));
    const QByteArray basic = "Basic " + (alice.toUtf8() + ':' + alicePassword.toUtf8()).toBase64();
    for (const auto& seen : server.seen())
        QCOMPARE(seen.header("Authorization"), basic);

    const auto& put = server.seen()[1];
    QCOMPARE(put.method, QByteArray("PUT"));
    QCOMPARE(put.header("If-None-Match"), QByteArray("*"));
    QVERIFY(put.header("If-Match").isEmpty());
    QCOMPARE(put.header("Content-Type"), vcardType);
    QVERIFY(put.header("Depth").isEmpty());

    const auto& del = server.seen()[2];
    QCOMPARE(del.method, QByteArray("DELETE"));
    QCOMPARE(del.header("If-Match"), QByteArray("\"etag-1\""));
    QVERIFY(del.header("If-None-Match").isEmpty());
}

void TestDavClient::redirects_data()
{
    QTest::addColumn<QStringList>("locations"); // %1 is the scripted server's port
    QTest::addColumn<DavError>("error");
    QTest::addColumn<QString>("finalPath");
    QTest::newRow("relative") << QStringList{u"/moved/"_s} << DavError::None << u"/moved/"_s;
    QTest::newRow("absolute, same server")
        << QStringList{u"http://127.0.0.1:%1/a/"_s, u"/b/"_s} << DavError::None << u"/b/"_s;
    QTest::newRow("five times") << QStringList(5, u"/again/"_s) << DavError::None << u"/again/"_s;
    QTest::newRow("six times") << QStringList(6, u"/again/"_s) << DavError::Server << QString();
    QTest::newRow("to plain HTTP elsewhere")
        << QStringList{u"http://dav.example.org/"_s} << DavError::Refused << QString();
}

void TestDavClient::redirects()
{
    QFETCH(QStringList, locations);
    QFETCH(DavError, error);
    QFETCH(QString, finalPath);
    ScriptedServer server;
    for (QString location : locations) {
        location.replace(u"%1"_s, QString::number(server.port()));
        server.answer(301, "Location: " + location.toUtf8() + "\r\n");
    }
    server.answer(207, {}, "<multistatus xmlns='DAV:'/>");
    DavClient client(optionsFor(alice, alicePassword));
    const DavResponse r = client.propfind(server.url(u"/.well-known/carddav"_s), 0,
                                          propfindBody({"d:current-user-principal"}));
    QCOMPARE(r.error, error);
    if (error != DavError::None) {
        QVERIFY(!r.message.isEmpty());
        return;
    }
    QCOMPARE(r.status, 207);
    QCOMPARE(server.seen().size(), locations.size() + 1);
    // The method, its depth and its body follow the redirection.
    const auto& last = server.seen().last();
    QCOMPARE(last.method, QByteArray("PROPFIND"));
    QCOMPARE(last.path, finalPath.toUtf8());
    QCOMPARE(last.header("Depth"), QByteArray("0"));
    QVERIFY(last.body.contains("current-user-principal"));
}

void TestDavClient::redirectToAnotherServerSendsNothingThere_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("login");       // the client has a user name and password
    QTest::addColumn<bool>("agreed");      // the other server is among Options::otherServers
    QTest::addColumn<QString>("location"); // %1: the other server's port, %2: the asked one's
    QTest::addColumn<DavError>("error");
    const QString otherPort = u"http://127.0.0.1:%1/elsewhere/x.vcf"_s;
    QTest::newRow("PUT, 302") << QByteArray("PUT") << 302 << true << false << otherPort
                              << DavError::OtherServer;
    QTest::newRow("PUT, 307") << QByteArray("PUT") << 307 << true << false << otherPort
                              << DavError::OtherServer;
    QTest::newRow("PUT, 303") << QByteArray("PUT") << 303 << true << false << otherPort
                              << DavError::OtherServer;
    QTest::newRow("GET, 301") << QByteArray("GET") << 301 << true << false << otherPort
                              << DavError::OtherServer;
    QTest::newRow("PROPFIND, 308")
        << QByteArray("PROPFIND") << 308 << true << false << otherPort << DavError::OtherServer;
    QTest::newRow("DELETE, 302") << QByteArray("DELETE") << 302 << true << false << otherPort
                                 << DavError::OtherServer;
    QTest::newRow("PUT without a login, 302")
        << QByteArray("PUT") << 302 << false << false << otherPort << DavError::OtherServer;
    // Another host name for the other server; another scheme on the same
    // host and port.
    QTest::newRow("another host") << QByteArray("PUT") << 302 << true << false
                                  << u"http://localhost:%1/elsewhere/x.vcf"_s
                                  << DavError::OtherServer;
    QTest::newRow("another scheme")
        << QByteArray("PUT") << 302 << true << false << u"https://127.0.0.1:%2/alice/c/x.vcf"_s
        << DavError::OtherServer;
    // Nothing to keep from anyone: followed, with nothing of the client's.
    QTest::newRow("GET without a login, 302")
        << QByteArray("GET") << 302 << false << false << otherPort << DavError::None;
    QTest::newRow("PROPFIND, 301, agreed to")
        << QByteArray("PROPFIND") << 301 << true << true << otherPort << DavError::None;
}

void TestDavClient::redirectToAnotherServerSendsNothingThere()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(bool, login);
    QFETCH(bool, agreed);
    QFETCH(QString, location);
    QFETCH(DavError, error);
    ScriptedServer other; // the same host on another port: another server
    other.answer(method == "PUT" ? 201 : 207, "ETag: \"1\"\r\n");
    ScriptedServer server;
    location.replace(u"%1"_s, QString::number(other.port()))
        .replace(u"%2"_s, QString::number(server.port()));
    const QUrl target(location);
    server.answer(status, "Location: " + target.toEncoded() + "\r\n");
    DavClient::Options options = login ? optionsFor(alice, alicePassword) : optionsFor({}, {});
    options.retries = 0;
    if (agreed)
        options.otherServers = {originOf(target)};
    DavClient client(options);
    DavRequest request;
    request.method = method;
    request.url = server.url(u"/alice/c/x.vcf"_s);
    if (method == "PUT") {
        request.body = card("x", "Secret Contact");
        request.contentType = vcardType;
    } else if (method == "PROPFIND") {
        request.body = propfindBody({"d:getetag"});
        request.contentType = "application/xml; charset=utf-8";
        request.depth = 0;
    }
    const DavResponse r = client.send(request);
    QCOMPARE(r.error, error);
    QCOMPARE(server.seen().size(), 1);
    QCOMPARE(server.seen()[0].header("Authorization"),
             login ? basicFor(alice, alicePassword) : QByteArray()); // the server asked
    if (error == DavError::OtherServer) {
        QCOMPARE(other.connections(), 0);
        QCOMPARE(r.status, status);
        QCOMPARE(r.redirect, target);
        QCOMPARE(r.message,
                 u"127.0.0.1:%1 sends the request on to another server, %2:%3; Zarn does not send "
                 u"your login or data there."_s.arg(server.port())
                     .arg(target.host())
                     .arg(target.port()));
        QVERIFY(!r.message.contains(alicePassword));
        return;
    }
    QCOMPARE(other.seen().size(), 1);
    QCOMPARE(other.seen()[0].path, QByteArray("/elsewhere/x.vcf"));
    QCOMPARE(other.seen()[0].header("Authorization"),
             agreed ? basicFor(alice, alicePassword) : QByteArray());
}

void TestDavClient::answersLargerThanTheCapAreCutOff_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("head");  // status line and headers
    QTest::addColumn<QByteArray>("first"); // the body's beginning
    QTest::addColumn<QByteArray>("piece"); // then this, over and over
    QTest::addColumn<qint64>("total");     // until this many bytes were sent
    QTest::addColumn<qint64>("cap");
    QTest::addColumn<DavError>("error");
    const qint64 endless = qint64(256) << 20; // far beyond any cap
    const QByteArray response =
        found("/alice/contacts/x.vcf", "<d:getetag>\"0123456789\"</d:getetag>");
    const QByteArray multistatusHead =
        "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nConnection: close\r\n\r\n";
    const QByteArray multistatusStart = "<d:multistatus xmlns:d='DAV:'>";
    QTest::newRow("REPORT without an end")
        << QByteArray("REPORT") << multistatusHead << multistatusStart << response << endless
        << kMaxDavListingBytes << DavError::TooLarge;
    QTest::newRow("PROPFIND without an end")
        << QByteArray("PROPFIND") << multistatusHead << multistatusStart << response << endless
        << kMaxDavListingBytes << DavError::TooLarge;
    const QByteArray cardLine = "NOTE:" + QByteArray(1000, 'n') + "\r\n";
    QTest::newRow("GET without an end")
        << QByteArray("GET") << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
        << QByteArray("BEGIN:VCARD\r\n") << cardLine << endless << kMaxDavObjectBytes
        << DavError::TooLarge;
    QTest::newRow("GET that says it is too long")
        << QByteArray("GET")
        << "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(endless) +
               "\r\nConnection: close\r\n\r\n"
        << QByteArray("BEGIN:VCARD\r\n") << cardLine << endless << kMaxDavObjectBytes
        << DavError::TooLarge;
    // Exactly the cap is read whole.
    const QByteArray exactHead =
        "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(kMaxDavObjectBytes) +
        "\r\nConnection: close\r\n\r\n";
    QTest::newRow("GET of the cap")
        << QByteArray("GET") << exactHead << QByteArray() << QByteArray(1 << 20, 'n')
        << exactHead.size() + kMaxDavObjectBytes << kMaxDavObjectBytes << DavError::None;
}

void TestDavClient::answersLargerThanTheCapAreCutOff()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, piece);
    QFETCH(qint64, total);
    QFETCH(qint64, cap);
    QFETCH(DavError, error);
    ScriptedServer server;
    server.answerEndless(head + first, piece, total);
    DavClient::Options options = optionsFor(alice, alicePassword);
    options.retries = 0;
    DavClient client(options);
    DavRequest request;
    request.method = method;
    request.url = server.url(u"/alice/contacts/"_s);
    if (method != "GET") {
        request.body = method == "REPORT" ? syncCollectionBody({}) : propfindBody({"d:getetag"});
        request.contentType = "application/xml; charset=utf-8";
        request.depth = 1;
    }
    const DavResponse r = client.send(request);
    QCOMPARE(r.error, error);
    if (error == DavError::None) {
        QCOMPARE(r.body.size(), cap);
        return;
    }
    QCOMPARE(r.message, u"The answer of 127.0.0.1 for /alice/contacts/ is larger than %1 MiB, the "
                        u"most Zarn reads of "
                        u"one answer; it was cut off there."_s.arg(cap >> 20));
    QVERIFY(r.body.isEmpty());
    QCOMPARE(server.seen().size(), 1); // not asked again
    // Reading stopped soon after the cap: the server could send little more
    // (what the network holds in between).
    QVERIFY2(server.bytesSent() < cap + (qint64(16) << 20),
             qPrintable(u"%1 bytes sent"_s.arg(server.bytesSent())));
}

void TestDavClient::silentServerTimesOut()
{
    ScriptedServer silent; // accepts, reads and never answers
    DavClient::Options options = optionsFor(alice, alicePassword);
    options.timeout = std::chrono::milliseconds(300);
    options.retries = 1;
    DavClient client(options);
    const DavResponse r = client.get(silent.url(u"/x"_s));
    QCOMPARE(r.error, DavError::Timeout);
    QCOMPARE(r.message, u"127.0.0.1 did not answer within 0.3 seconds."_s);
    QCOMPARE(silent.seen().size(), 2); // the first try and one retry
}

void TestDavClient::cancelFromAnotherThread()
{
    ScriptedServer silent;
    std::atomic_bool cancel = false;
    DavClient::Options options = optionsFor(alice, alicePassword);
    options.timeout = std::chrono::milliseconds(60000);
    options.cancel = &cancel;
    DavClient client(options);
    QList<DavRequest> requests;
    for (int i = 0; i < 20; ++i) {
        DavRequest r;
        r.method = "GET";
        r.url = silent.url(u"/item-%1"_s.arg(i));
        requests.append(r);
    }
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        cancel = true;
    });
    const QList<DavResponse> answers = client.run(requests);
    canceller.join();
    QCOMPARE(answers.size(), requests.size());
    for (const DavResponse& a : answers)
        QCOMPARE(a.error, DavError::Cancelled);
    QVERIFY(!silent.seen().isEmpty()); // some were in flight when the flag rose
    QVERIFY(silent.seen().size() < requests.size());
}

void TestDavClient::cancelBeforeRunTouchesNothing()
{
    ScriptedServer server;
    server.answer(200);
    std::atomic_bool cancel = true;
    DavClient::Options options = optionsFor(alice, alicePassword);
    options.cancel = &cancel;
    DavClient client(options);
    const DavResponse r = client.get(server.url());
    QCOMPARE(r.error, DavError::Cancelled);
    QCOMPARE(server.connections(), 0);
}

// --- the multistatus reader --------------------------------------------------------

void TestDavClient::parseHrefsStatusesAndEtags_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QStringList>("hrefs");
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QList<QByteArray>>("etags");
    QTest::addColumn<QByteArray>("token");

    QTest::newRow("odd prefixes")
        << QByteArray("<?xml version='1.0'?><X:multistatus xmlns:X='DAV:'><X:response>"
                      "<X:href>/a/b.vcf</X:href><X:propstat><X:prop><X:getetag>\"1\"</X:getetag>"
                      "</X:prop><X:status>HTTP/1.1 200 OK</X:status></X:propstat></X:response>"
                      "</X:multistatus>")
        << QStringList{u"https://dav.example.org/a/b.vcf"_s} << QList<int>{200}
        << QList<QByteArray>{"\"1\""} << QByteArray();
    QTest::newRow("default namespace, relative href")
        << QByteArray("<multistatus xmlns='DAV:'><response><href>c.vcf</href><propstat><prop>"
                      "<getetag>W/\"2\"</getetag></prop><status>HTTP/1.1 200 OK</status>"
                      "</propstat></response></multistatus>")
        << QStringList{u"https://dav.example.org/a/c.vcf"_s} << QList<int>{200}
        << QList<QByteArray>{"W/\"2\""} << QByteArray();
    QTest::newRow("absolute href, other server")
        << QByteArray(
               "<d:multistatus xmlns:d='DAV:'><d:response><d:href>"
               "https://files.example.net/x/y%20z.vcf</d:href><d:propstat><d:prop><d:getetag>"
               "&quot;3&quot;</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status>"
               "</d:propstat></d:response></d:multistatus>")
        << QStringList{u"https://files.example.net/x/y%20z.vcf"_s} << QList<int>{200}
        << QList<QByteArray>{"\"3\""} << QByteArray();
    QTest::newRow("a missing property's propstat is ignored")
        << QByteArray("<d:multistatus xmlns:d='DAV:'><d:response><d:href>/a/d.vcf</d:href>"
                      "<d:propstat><d:prop><d:displayname/></d:prop>"
                      "<d:status>HTTP/1.1 404 Not Found</d:status></d:propstat>"
                      "<d:propstat><d:prop><d:getetag>\"4\"</d:getetag></d:prop>"
                      "<d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>"
                      "</d:multistatus>")
        << QStringList{u"https://dav.example.org/a/d.vcf"_s} << QList<int>{200}
        << QList<QByteArray>{"\"4\""} << QByteArray();
    QTest::newRow("sync report with a deleted member")
        << QByteArray("<multistatus xmlns='DAV:'>"
                      "<response><href>/a/new.vcf</href><propstat><prop><getetag>\"5\"</getetag>"
                      "</prop><status>HTTP/1.1 200 OK</status></propstat></response>"
                      "<response><href>/a/gone.vcf</href><status>HTTP/1.1 404 Not Found</status>"
                      "</response><sync-token>http://radicale.org/ns/sync/abc</sync-token>"
                      "</multistatus>")
        << QStringList{u"https://dav.example.org/a/new.vcf"_s,
                       u"https://dav.example.org/a/gone.vcf"_s}
        << QList<int>{200, 404} << QList<QByteArray>{"\"5\"", {}}
        << QByteArray("http://radicale.org/ns/sync/abc");
    QTest::newRow("a foreign element in between")
        << QByteArray("<D:multistatus xmlns:D='DAV:' xmlns:Z='urn:zz'><Z:extra><D:response/>"
                      "</Z:extra><D:response><D:href>/a/e.vcf</D:href><D:propstat><D:prop>"
                      "<Z:thing>x</Z:thing><D:getetag>\"6\"</D:getetag></D:prop><D:status>"
                      "HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>")
        << QStringList{u"https://dav.example.org/a/e.vcf"_s} << QList<int>{200}
        << QList<QByteArray>{"\"6\""} << QByteArray();
    QTest::newRow("no responses") << QByteArray("<multistatus xmlns='DAV:'/>") << QStringList()
                                  << QList<int>() << QList<QByteArray>() << QByteArray();
}

void TestDavClient::parseHrefsStatusesAndEtags()
{
    QFETCH(QByteArray, xml);
    QFETCH(QStringList, hrefs);
    QFETCH(QList<int>, statuses);
    QFETCH(QList<QByteArray>, etags);
    QFETCH(QByteArray, token);
    const QUrl base(u"https://dav.example.org/a/"_s);
    const MultiStatus ms = parseMultiStatus(xml, base);
    QVERIFY2(ms.ok(), qPrintable(ms.error));
    QCOMPARE(ms.entries.size(), hrefs.size());
    for (qsizetype i = 0; i < hrefs.size(); ++i) {
        QCOMPARE(ms.entries[i].href, QUrl(hrefs[i]));
        QCOMPARE(ms.entries[i].status, statuses[i]);
        QCOMPARE(ms.entries[i].etag, etags[i]);
    }
    QCOMPARE(ms.syncToken, token);
}

void TestDavClient::parseProperties()
{
    const QByteArray xml =
        "<?xml version='1.0' encoding='utf-8'?>\n"
        "<A:multistatus xmlns:A='DAV:' xmlns:B='urn:ietf:params:xml:ns:carddav'"
        " xmlns:C='urn:ietf:params:xml:ns:caldav' xmlns:S='http://calendarserver.org/ns/'>"
        "<A:response><A:href>/</A:href><A:propstat><A:prop>"
        "<A:current-user-principal><A:href>/principals/alice/</A:href></A:current-user-principal>"
        "</A:prop><A:status>HTTP/1.1 200 OK</A:status></A:propstat></A:response>"
        "<A:response><A:href>/principals/alice/</A:href><A:propstat><A:prop>"
        "<B:addressbook-home-set><A:href>/card/alice/</A:href></B:addressbook-home-set>"
        "<C:calendar-home-set><A:href>https://cal.example.org/alice/</A:href>"
        "<A:href>/cal2/alice/</A:href></C:calendar-home-set>"
        "</A:prop><A:status>HTTP/1.1 200 OK</A:status></A:propstat></A:response>"
        "<A:response><A:href>/cal2/alice/todo/</A:href><A:propstat><A:prop>"
        "<A:resourcetype><A:collection/><C:calendar/></A:resourcetype>"
        "<A:displayname> Things &amp; stuff </A:displayname>"
        "<C:supported-calendar-component-set><C:comp name='VTODO'/><C:comp name='vjournal'/>"
        "</C:supported-calendar-component-set><S:getctag>7</S:getctag>"
        "<A:sync-token>tok-1</A:sync-token>"
        "</A:prop><A:status>HTTP/1.1 200 OK</A:status></A:propstat></A:response>"
        "<A:response><A:href>/card/alice/book/x.vcf</A:href><A:propstat><A:prop>"
        "<A:resourcetype/><A:getetag>\"9\"</A:getetag>"
        "<B:address-data>BEGIN:VCARD&#13;\nFN:\xc3\x89mile\r\nNOTE:a\nEND:VCARD\r\n</"
        "B:address-data>"
        "</A:prop><A:status>HTTP/1.1 200 OK</A:status></A:propstat></A:response>"
        "<A:response><A:href>/card/alice/book/</A:href><A:propstat><A:prop>"
        "<A:resourcetype><A:collection/><B:addressbook/></A:resourcetype>"
        "</A:prop><A:status>HTTP/1.1 200 OK</A:status></A:propstat></A:response>"
        "</A:multistatus>";
    const QUrl base(u"https://dav.example.org/"_s);
    const MultiStatus ms = parseMultiStatus(xml, base);
    QVERIFY2(ms.ok(), qPrintable(ms.error));
    QCOMPARE(ms.entries.size(), 5);

    QCOMPARE(ms.entries[0].principal, QUrl(u"https://dav.example.org/principals/alice/"_s));

    QCOMPARE(ms.entries[1].addressBookHomes,
             QList<QUrl>{QUrl(u"https://dav.example.org/card/alice/"_s)});
    QCOMPARE(ms.entries[1].calendarHomes,
             (QList<QUrl>{QUrl(u"https://cal.example.org/alice/"_s),
                          QUrl(u"https://dav.example.org/cal2/alice/"_s)}));

    const DavEntry& todoList = ms.entries[2];
    QVERIFY(todoList.collection && todoList.calendar && !todoList.addressBook);
    QCOMPARE(todoList.displayName, u"Things & stuff"_s);
    QCOMPARE(todoList.components, (QStringList{u"VTODO"_s, u"VJOURNAL"_s}));
    QCOMPARE(todoList.syncToken, QByteArray("tok-1"));

    const DavEntry& item = ms.entries[3];
    QVERIFY(!item.collection && !item.calendar && !item.addressBook);
    QCOMPARE(item.etag, QByteArray("\"9\""));
    // Lines end in CR LF however the server wrote them (a raw CR LF reads as
    // LF in XML); the text stays UTF-8.
    QCOMPARE(item.data, QByteArray("BEGIN:VCARD\r\nFN:\xc3\x89mile\r\nNOTE:a\r\nEND:VCARD\r\n"));

    QVERIFY(ms.entries[4].collection && ms.entries[4].addressBook);
}

void TestDavClient::parseRejectsWhatIsNotAMultistatus_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not XML") << QByteArray("<html><body>Login</body>");
    QTest::newRow("plain text") << QByteArray("Service Unavailable");
    QTest::newRow("cut off") << QByteArray("<d:multistatus xmlns:d='DAV:'><d:response><d:href>/a");
    QTest::newRow("multistatus without its namespace")
        << QByteArray("<multistatus><response><href>/a</href></response></multistatus>");
    QTest::newRow("an error body")
        << QByteArray("<d:error xmlns:d='DAV:'><d:valid-sync-token/></d:error>");
    QTest::newRow("undeclared prefix")
        << QByteArray("<d:multistatus><d:response/></d:multistatus>");
}

void TestDavClient::parseRejectsWhatIsNotAMultistatus()
{
    QFETCH(QByteArray, xml);
    const MultiStatus ms = parseMultiStatus(xml, QUrl(u"https://dav.example.org/"_s));
    QVERIFY(!ms.ok());
    QVERIFY(ms.entries.isEmpty());
}

void TestDavClient::parseLeavesOutAnObjectLargerThanTheCap()
{
    // One card of the cap and one just beyond it in one multiget answer.
    const QByteArray fits(kMaxDavObjectBytes, 'a');
    const QByteArray beyond(kMaxDavObjectBytes + 1, 'b');
    const QByteArray xml =
        multistatus(found("/c/fits.vcf", "<d:getetag>\"1\"</d:getetag><card:address-data>" + fits +
                                             "</card:address-data>") +
                    found("/c/beyond.vcf", "<d:getetag>\"2\"</d:getetag><card:address-data>" +
                                               beyond + "</card:address-data>"));
    const MultiStatus ms = parseMultiStatus(xml, QUrl(u"https://dav.example.org/c/"_s));
    QVERIFY2(ms.ok(), qPrintable(ms.error));
    QCOMPARE(ms.entries.size(), 2);
    QCOMPARE(ms.entries[0].data.size(), kMaxDavObjectBytes);
    QVERIFY(!ms.entries[0].tooLarge);
    QVERIFY(ms.entries[1].tooLarge);
    QVERIFY(ms.entries[1].data.isEmpty());
    QCOMPARE(ms.entries[1].etag, QByteArray("\"2\""));
}

void TestDavClient::requestBodiesReadBack()
{
    // Each body is well-formed and names what it asks for in the right namespace.
    const QList<QUrl> hrefs = {QUrl(u"https://dav.example.org/a/b%20c.vcf"_s),
                               QUrl(u"https://dav.example.org/a/d&e.vcf"_s)};
    struct Case
    {
        QByteArray body;
        QString root, rootNs;
        QStringList wanted; // "ns|name" that must appear
    };
    const QString dav = u"DAV:"_s, card = u"urn:ietf:params:xml:ns:carddav"_s,
                  cal = u"urn:ietf:params:xml:ns:caldav"_s;
    const QList<Case> cases = {
        {propfindBody({"d:getetag", "cs:getctag", "card:addressbook-home-set"}),
         u"propfind"_s,
         dav,
         {dav + u"|getetag"_s, u"http://calendarserver.org/ns/|getctag"_s,
          card + u"|addressbook-home-set"_s}},
        {syncCollectionBody({}),
         u"sync-collection"_s,
         dav,
         {dav + u"|sync-token"_s, dav + u"|sync-level"_s, dav + u"|getetag"_s}},
        {syncCollectionBody("http://x/sync/1&2"),
         u"sync-collection"_s,
         dav,
         {dav + u"|sync-token"_s}},
        {addressBookMultigetBody(hrefs),
         u"addressbook-multiget"_s,
         card,
         {dav + u"|getetag"_s, card + u"|address-data"_s, dav + u"|href"_s}},
        {calendarMultigetBody(hrefs),
         u"calendar-multiget"_s,
         cal,
         {dav + u"|getetag"_s, cal + u"|calendar-data"_s, dav + u"|href"_s}},
        {todoQueryBody(),
         u"calendar-query"_s,
         cal,
         {dav + u"|getetag"_s, cal + u"|filter"_s, cal + u"|comp-filter"_s}},
    };
    for (const Case& c : cases) {
        QXmlStreamReader xml(c.body);
        QStringList seen, texts, comps;
        QString root;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (root.isEmpty())
                    root = xml.namespaceUri().toString() + u'|' + xml.name().toString();
                seen.append(xml.namespaceUri().toString() + u'|' + xml.name().toString());
                if (xml.name() == u"comp-filter")
                    comps.append(xml.attributes().value(u"name"_s).toString());
            } else if (xml.isCharacters() && !xml.isWhitespace()) {
                texts.append(xml.text().toString());
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QCOMPARE(root, c.rootNs + u'|' + c.root);
        for (const QString& w : c.wanted)
            QVERIFY2(seen.contains(w), qPrintable(w));
        if (c.root == u"sync-collection"_s)
            QVERIFY(texts.contains(u"1"_s)); // sync-level 1
        if (c.root.endsWith(u"multiget"_s))
            QCOMPARE(texts, (QStringList{u"/a/b%20c.vcf"_s, u"/a/d&e.vcf"_s}));
        if (c.root == u"calendar-query"_s)
            QCOMPARE(comps, (QStringList{u"VCALENDAR"_s, u"VTODO"_s}));
    }
    QVERIFY(syncCollectionBody("http://x/sync/1&2").contains("http://x/sync/1&amp;2"));
}

QTEST_GUILESS_MAIN(TestDavClient)
#include "tst_davclient.moc"
