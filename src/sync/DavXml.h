#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace zarn {

// One <response> of a multistatus answer (RFC 4918), with the properties
// that sync needs. Hrefs are made absolute against the request's URL and
// percent-decoding is left as the server wrote it (compare as given).
struct DavEntry
{
    QUrl href;
    int status = 0;               // the response's or its found propstat's status (200, 404, ...);
                                  // with no found propstat and no response status, the
                                  // first propstat's
    QByteArray etag;              // getetag, quotes included
    bool collection = false;      // resourcetype has <collection/>
    bool addressBook = false;     // resourcetype has CARDDAV:addressbook
    bool calendar = false;        // resourcetype has CALDAV:calendar
    QStringList components;       // supported-calendar-component-set names ("VTODO", ...)
    QString displayName;
    QUrl principal;               // current-user-principal
    QList<QUrl> addressBookHomes; // addressbook-home-set
    QList<QUrl> calendarHomes;    // calendar-home-set
    QByteArray data;              // address-data or calendar-data (a multiget), UTF-8,
                                  // lines ending in CR LF
    bool tooLarge = false;        // that data was larger than kMaxDavObjectBytes (DavClient.h):
                                  // left out of `data`
    QByteArray syncToken;         // a collection's sync-token property
    QByteArray ctag;              // a collection's getctag (changes with any member)
};

struct [[nodiscard]] MultiStatus
{
    QList<DavEntry> entries;
    QByteArray syncToken; // the report's own sync-token (sync-collection)
    QString error;        // not a well-formed multistatus
    bool ok() const { return error.isEmpty(); }
};

MultiStatus parseMultiStatus(QByteArrayView xml, const QUrl& base);

// Request bodies.
QByteArray propfindBody(const QList<QByteArray>& props); // e.g. {"d:getetag", "cs:getctag"}; prefixes d: DAV:, card:, cal:, cs:
QByteArray syncCollectionBody(const QByteArray& syncToken);  // RFC 6578, getetag, an empty token for the first
QByteArray addressBookMultigetBody(const QList<QUrl>& hrefs); // getetag + address-data
QByteArray calendarMultigetBody(const QList<QUrl>& hrefs);    // getetag + calendar-data
// calendar-query for every VTODO (getetag only)
QByteArray todoQueryBody();

} // namespace zarn
