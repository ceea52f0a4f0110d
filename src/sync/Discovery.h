#pragma once

#include "sync/DavClient.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace zarn {

struct DavCollection
{
    QUrl url;
    QString displayName; // the URL's last part when the server gives none
};

struct [[nodiscard]] Discovered
{
    QList<DavCollection> addressBooks;
    QList<DavCollection> taskLists; // calendars that hold VTODO (or say nothing of components)
    DavError error = DavError::None;
    QString message;        // for the user
    QByteArray fingerprint; // with DavError::Certificate
    QUrl redirect;          // with DavError::OtherServer: the other server's address
    bool ok() const { return error == DavError::None; }
};

// From the address the user typed (a server, a principal or a home URL):
// current-user-principal (also through /.well-known/carddav and caldav),
// then addressbook-home-set and calendar-home-set, then the collections in
// each home. A server without a principal is searched from the URL given.
// The search asks only the server of the URL given and those the client
// may follow to (DavClient::mayFollowTo): a redirection or a property that
// leads to another server ends it with DavError::OtherServer and that
// server's address in `redirect`, nothing sent there, so that the user can
// be asked.
Discovered discoverCollections(DavClient& client, const QUrl& server);

} // namespace zarn
