#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>

namespace zarn {

// What went wrong with a request, in the words a user needs.
enum class DavError {
    None,
    Cancelled,      // the cancel flag was raised
    Refused,        // plain HTTP to an address that is not on this machine
    Unreachable,    // no such host, connection refused, network down
    Timeout,        // no answer in time (after the retries)
    Certificate,    // the certificate does not check and is not trusted
    Unauthorized,   // 401: wrong user name or password
    Forbidden,      // 403
    NotFound,       // 404 / 410
    Precondition,   // 412: If-Match / If-None-Match did not hold
    Full,           // 507 / 413: the server has no room
    Server,         // any other failure status
    BadAnswer,      // an answer that cannot be read (not a multistatus, ...)
    OtherServer,    // a redirection to another server, not followed with the login or data
    TooLarge,       // an answer larger than Zarn reads (kMaxDavObjectBytes, kMaxDavListingBytes)
};

// The most Zarn reads of one answer: a PROPFIND or REPORT answer (a
// multistatus that lists many objects), and any other (one object: a
// contact or a task). A larger answer is cut off as soon as it passes the
// cap and fails with DavError::TooLarge. One object inside a multistatus
// is capped the same (DavEntry::tooLarge).
inline constexpr qint64 kMaxDavObjectBytes = qint64(10) << 20;
inline constexpr qint64 kMaxDavListingBytes = qint64(32) << 20;

// "scheme://host:port" in lower case, the port filled in: two addresses
// are the same server when their origins are equal.
inline QString originOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
    return scheme + QStringLiteral("://") + url.host().toLower() + u':' + QString::number(port);
}

// One request to a WebDAV server.
struct DavRequest
{
    QByteArray method;       // "PROPFIND", "REPORT", "GET", "PUT", "DELETE"
    QUrl url;
    QByteArray body;
    QByteArray contentType;  // e.g. "application/xml; charset=utf-8"
    int depth = -1;          // Depth header: 0, 1; -1 none
    QByteArray ifMatch;      // If-Match: this ETag (as the server gave it)
    bool ifNoneMatch = false; // If-None-Match: * (create only)
};

// Its answer. `status` is the HTTP status (0 when there was none).
struct DavResponse
{
    int status = 0;
    QByteArray body;
    QByteArray etag;        // the ETag header, as sent (quotes included)
    DavError error = DavError::None;
    QString message;        // for the user: what failed and where
    QByteArray fingerprint; // with DavError::Certificate: SHA-256 of the
                            // server's certificate, hex, lower case
    QUrl redirect;          // with DavError::OtherServer: where the server sent the request
    QUrl url;               // an answer's own address: the request's, or where redirections led
    bool ok() const { return error == DavError::None; }
};

// A blocking WebDAV client for one server, meant for a worker thread (it
// runs its own event loop while it waits). HTTPS checks certificates; a
// certificate whose SHA-256 fingerprint is in `trustedFingerprints` is
// accepted although it does not check (a self-signed one the user agreed
// to). Plain HTTP only for addresses on this machine (localhost, 127/8,
// ::1). Basic authentication. A request that times out or meets a 5xx/
// connection reset is tried again up to `retries` times.
//
// One client keeps one network manager for the thread that uses it; use a
// client from one thread at a time (made anywhere: the manager is made, or
// made again, on the thread that sends). Redirections are followed (at most
// five, never from HTTPS to HTTP). The login goes only to the server each
// request names: a redirection to another server (another scheme, host or
// port) is not followed by a request that carries the login or data, and
// fails with DavError::OtherServer, unless that server's origin is among
// `otherServers` (ones the user agreed to). A retried PUT may meet its own
// first try: a create (If-None-Match: *) can then answer Precondition
// although the record was stored. No message ever holds the password.
class DavClient
{
public:
    struct Options
    {
        QString user;
        QString password;
        QStringList trustedFingerprints; // hex SHA-256, lower case
        QStringList otherServers;        // originOf() of servers the login may follow a redirection to
        std::chrono::milliseconds timeout{30000};
        int retries = 2;
        int parallel = 4; // requests in flight in run()
        const std::atomic_bool* cancel = nullptr;
    };

    explicit DavClient(Options options);
    ~DavClient();
    DavClient(const DavClient&) = delete;
    DavClient& operator=(const DavClient&) = delete;

    DavResponse send(const DavRequest& request);
    // Many requests, up to `parallel` at once; answers in the order asked.
    // Stops early (the rest answered Cancelled) when the cancel flag rises.
    QList<DavResponse> run(const QList<DavRequest>& requests);

    // The same, for the usual requests.
    DavResponse propfind(const QUrl& url, int depth, const QByteArray& body);
    DavResponse report(const QUrl& url, int depth, const QByteArray& body);
    DavResponse get(const QUrl& url);
    DavResponse put(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                    const QByteArray& ifMatch = {}, bool ifNoneMatch = false);
    DavResponse remove(const QUrl& url, const QByteArray& ifMatch = {});

    // Whether the login may go to `url`'s server when another server sends
    // a request there (Options::otherServers).
    bool mayFollowTo(const QUrl& url) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Errors that no other request to the same server would get past (a
// cancel, the network, the certificate, the password, a full server):
// callers stop at them instead of trying another way.
bool stopsAllRequests(DavError error);

// Whether `url` may be reached by plain HTTP: its host is this machine.
bool isLocalAddress(const QUrl& url);

} // namespace zarn
