/*
 * DavClient hands every request to a transport that it gets from the sync module when it is
 * constructed. If the module cannot be loaded, the transport stays null and each request is
 * answered Unreachable with the recorded reason. The verb helpers each fill one DavRequest and go
 * through send(), which wraps it in run() and returns the single answer. The free functions ask
 * the module for locality and sort errors into ones that end all further requests.
 */
#include "sync/DavClient.h"

#include "sync/SyncModule.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn {

// The requests go through the sync module's transport; without the module
// every request fails with the reason it could not be loaded.
struct DavClient::Impl
{
    std::unique_ptr<DavTransport> transport;
    QString problem;
    QStringList otherServers;
};

DavClient::DavClient(Options options) : d(std::make_unique<Impl>())
{
    // Kept here so that mayFollowTo() can answer without the transport, including when the module
    // is missing.
    d->otherServers = options.otherServers;
    // The reason a null module leaves in d->problem is what run() reports for every request
    // afterwards.
    if (SyncModule* module = syncModule(&d->problem))
        d->transport = module->newTransport(options);
    // Options came by value, so this wipes only this copy of the password, after the transport has
    // been made from it.
    options.password.fill(u'\0');
}

DavClient::~DavClient() = default;

DavResponse DavClient::send(const DavRequest& request)
{
    // constFirst() needs a non-empty list: the fallback below answers once per request, and the
    // transport's run() must do the same.
    return run({request}).constFirst();
}

QList<DavResponse> DavClient::run(const QList<DavRequest>& requests)
{
    if (d->transport)
        return d->transport->run(requests);
    // One Unreachable answer per request keeps the answers aligned with the requests; an empty
    // request list gets an empty answer list.
    QList<DavResponse> failed;
    for (qsizetype i = 0; i < requests.size(); ++i) {
        DavResponse r;
        r.error = DavError::Unreachable;
        r.message = u"Sync is not available: %1"_s.arg(d->problem);
        failed.append(r);
    }
    return failed;
}

DavResponse DavClient::propfind(const QUrl& url, int depth, const QByteArray& body)
{
    DavRequest r;
    r.method = "PROPFIND";
    r.url = url;
    r.depth = depth;
    r.body = body;
    r.contentType = "application/xml; charset=utf-8";
    return send(r);
}

DavResponse DavClient::report(const QUrl& url, int depth, const QByteArray& body)
{
    DavRequest r;
    r.method = "REPORT";
    r.url = url;
    r.depth = depth;
    r.body = body;
    r.contentType = "application/xml; charset=utf-8";
    return send(r);
}

DavResponse DavClient::get(const QUrl& url)
{
    DavRequest r;
    r.method = "GET";
    r.url = url;
    return send(r);
}

DavResponse DavClient::put(const QUrl& url, const QByteArray& body, const QByteArray& contentType,
                           const QByteArray& ifMatch, bool ifNoneMatch)
{
    DavRequest r;
    r.method = "PUT";
    r.url = url;
    r.body = body;
    r.contentType = contentType;
    r.ifMatch = ifMatch;
    r.ifNoneMatch = ifNoneMatch;
    return send(r);
}

DavResponse DavClient::remove(const QUrl& url, const QByteArray& ifMatch)
{
    DavRequest r;
    r.method = "DELETE";
    r.url = url;
    r.ifMatch = ifMatch;
    return send(r);
}

bool DavClient::mayFollowTo(const QUrl& url) const
{
    return d->otherServers.contains(originOf(url));
}

bool isLocalAddress(const QUrl& url)
{
    // Without the module no address counts as local, so plain HTTP is refused everywhere.
    SyncModule* module = syncModule();
    return module && module->isLocalAddress(url);
}

bool stopsAllRequests(DavError error)
{
    // Forbidden, NotFound, Precondition, Server, BadAnswer and TooLarge fall to false, as do None
    // and any other value.
    switch (error) {
    case DavError::Cancelled:
    case DavError::Refused:
    case DavError::Unreachable:
    case DavError::Timeout:
    case DavError::Certificate:
    case DavError::Unauthorized:
    case DavError::Full:
    case DavError::OtherServer:
        return true;
    default:
        return false;
    }
}

} // namespace zarn
