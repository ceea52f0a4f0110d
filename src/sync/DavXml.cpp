/*
 * Reads WebDAV multistatus answers into DavEntry lists and writes the XML bodies for PROPFIND,
 * sync-collection, the two multigets and a VTODO calendar-query. Reading walks the tree with one
 * QXmlStreamReader: parseMultiStatus() hands each <response> to readResponse(), which reads every
 * <propstat> into a scratch entry through readProp() and merges it in only when that propstat's
 * status is 2xx. The result is then copied once per href. Hrefs are resolved against the request's
 * address. The writers share the four namespace constants and their prefixes d, card, cal and cs.
 */
#include "sync/DavXml.h"

#include "sync/DavClient.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Elements are matched by namespace URI, so a server that uses other prefixes still matches.
const QString nsDav = u"DAV:"_s;
const QString nsCard = u"urn:ietf:params:xml:ns:carddav"_s;
const QString nsCal = u"urn:ietf:params:xml:ns:caldav"_s;
const QString nsServer = u"http://calendarserver.org/ns/"_s;

bool is(const QXmlStreamReader& xml, const QString& ns, QStringView name)
{
    return xml.namespaceUri() == ns && xml.name() == name;
}

// "HTTP/1.1 404 Not Found" -> 404; 0 when it cannot be read.
int statusCode(const QString& line)
{
    // simplified() folds runs of spaces, so "HTTP/1.1  207 Multi-Status" yields 207; "HTTP/1.1"
    // alone, or "HTTP/1.1 abc", yields 0.
    const QStringList parts = line.simplified().split(u' ');
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const int code = parts.at(1).toInt(&ok);
    return ok ? code : 0;
}

QUrl resolveHref(const QUrl& base, const QString& text)
{
    const QUrl href(text.trimmed(), QUrl::TolerantMode);
    return base.isValid() ? base.resolved(href) : href;
}

// vCard and iCalendar lines end in CR LF, but an XML reader turns a raw
// CR LF into LF (only a written-out &#13; survives), so put the CRs back.
QByteArray withCrLf(const QString& text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    // Reserves for the worst case of one added CR per LF.
    out.reserve(utf8.size() + utf8.count('\n'));
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // An LF that already follows a CR is left alone, so "A\nB\r\nC" becomes "A\r\nB\r\nC" and
        // no CR is doubled.
        if (utf8[i] == '\n' && (i == 0 || utf8[i - 1] != '\r'))
            out += '\r';
        out += utf8[i];
    }
    return out;
}

// Reads the text of the current element, skipping any children.
QString textOf(QXmlStreamReader& xml)
{
    // With IncludeChildElements, text inside child elements is joined into the result instead of
    // raising an error.
    return xml.readElementText(QXmlStreamReader::IncludeChildElements);
}

// The <href> children of the current element.
QList<QUrl> hrefsIn(QXmlStreamReader& xml, const QUrl& base)
{
    QList<QUrl> out;
    // readNextStartElement() returns false at the current element's end tag, so the loop stops at
    // the parent's end.
    while (xml.readNextStartElement()) {
        if (is(xml, nsDav, u"href"))
            out.append(resolveHref(base, textOf(xml)));
        else
            xml.skipCurrentElement();
    }
    return out;
}

// The properties of one <prop> into `e`.
void readProp(QXmlStreamReader& xml, const QUrl& base, DavEntry& e)
{
    while (xml.readNextStartElement()) {
        if (is(xml, nsDav, u"getetag")) {
            // The ETag keeps its quotes, so it can be sent back in If-Match unchanged.
            e.etag = textOf(xml).trimmed().toUtf8();
        } else if (is(xml, nsDav, u"resourcetype")) {
            while (xml.readNextStartElement()) {
                if (is(xml, nsDav, u"collection"))
                    e.collection = true;
                else if (is(xml, nsCard, u"addressbook"))
                    e.addressBook = true;
                else if (is(xml, nsCal, u"calendar"))
                    e.calendar = true;
                // Each resourcetype child is skipped after it is checked, since the markers are
                // empty elements; unknown ones such as principal are passed over too.
                xml.skipCurrentElement();
            }
        } else if (is(xml, nsDav, u"displayname")) {
            e.displayName = textOf(xml).trimmed();
        } else if (is(xml, nsDav, u"current-user-principal")) {
            const QList<QUrl> hrefs = hrefsIn(xml, base);
            // Only the first href counts as the principal.
            if (!hrefs.isEmpty())
                e.principal = hrefs.first();
        } else if (is(xml, nsCard, u"addressbook-home-set")) {
            // Appended, so several home-set properties add up; duplicates are not removed.
            e.addressBookHomes += hrefsIn(xml, base);
        } else if (is(xml, nsCal, u"calendar-home-set")) {
            e.calendarHomes += hrefsIn(xml, base);
        } else if (is(xml, nsCal, u"supported-calendar-component-set")) {
            while (xml.readNextStartElement()) {
                if (is(xml, nsCal, u"comp")) {
                    // Upper-cased and kept once each, so "vtodo" and "VTODO" give a single
                    // "VTODO".
                    const QString name =
                        xml.attributes().value(u"name"_s).toString().trimmed().toUpper();
                    if (!name.isEmpty() && !e.components.contains(name))
                        e.components.append(name);
                }
                // The <comp> element is read through its attributes only, so it is still skipped
                // to leave it.
                xml.skipCurrentElement();
            }
        } else if (is(xml, nsCard, u"address-data") || is(xml, nsCal, u"calendar-data")) {
            // One object is capped as a GET of it is.
            QByteArray data = withCrLf(textOf(xml));
            // An object past the cap leaves data empty and sets tooLarge; the entry still carries
            // its href and ETag.
            if (data.size() > kMaxDavObjectBytes)
                e.tooLarge = true;
            else
                e.data = std::move(data);
        } else if (is(xml, nsDav, u"sync-token")) {
            e.syncToken = textOf(xml).trimmed().toUtf8();
        } else if (is(xml, nsServer, u"getctag")) {
            e.ctag = textOf(xml).trimmed().toUtf8();
        } else {
            xml.skipCurrentElement();
        }
    }
}

// Copies what a found propstat holds into the response's entry.
void merge(DavEntry& into, const DavEntry& from)
{
    // A later non-empty value overwrites an earlier one. The flags are OR-ed, components are
    // unioned, and home sets are appended. An empty value in a later propstat never clears an
    // earlier one.
    if (!from.etag.isEmpty())
        into.etag = from.etag;
    into.collection = into.collection || from.collection;
    into.addressBook = into.addressBook || from.addressBook;
    into.calendar = into.calendar || from.calendar;
    for (const QString& c : from.components) {
        if (!into.components.contains(c))
            into.components.append(c);
    }
    if (!from.displayName.isEmpty())
        into.displayName = from.displayName;
    if (from.principal.isValid())
        into.principal = from.principal;
    into.addressBookHomes += from.addressBookHomes;
    into.calendarHomes += from.calendarHomes;
    if (!from.data.isEmpty())
        into.data = from.data;
    into.tooLarge = into.tooLarge || from.tooLarge;
    if (!from.syncToken.isEmpty())
        into.syncToken = from.syncToken;
    if (!from.ctag.isEmpty())
        into.ctag = from.ctag;
}

// One <response>: one entry per href (a status-only response may name several).
void readResponse(QXmlStreamReader& xml, const QUrl& base, QList<DavEntry>& out)
{
    // Three statuses are kept apart so the entry's status can be chosen once the whole response is
    // read.
    QList<QUrl> hrefs;
    DavEntry entry;
    int responseStatus = 0;
    int foundStatus = 0;
    int otherStatus = 0;
    while (xml.readNextStartElement()) {
        if (is(xml, nsDav, u"href")) {
            hrefs.append(resolveHref(base, textOf(xml)));
        } else if (is(xml, nsDav, u"status")) {
            responseStatus = statusCode(textOf(xml));
        } else if (is(xml, nsDav, u"propstat")) {
            DavEntry props;
            int status = 0;
            while (xml.readNextStartElement()) {
                if (is(xml, nsDav, u"prop"))
                    readProp(xml, base, props);
                else if (is(xml, nsDav, u"status"))
                    status = statusCode(textOf(xml));
                else
                    xml.skipCurrentElement();
            }
            // Only successful propstats give values. A 404 propstat for properties the server
            // lacks is only recorded.
            if (status >= 200 && status < 300) {
                merge(entry, props);
                if (!foundStatus)
                    foundStatus = status;
            } else if (!otherStatus) {
                otherStatus = status;
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // The first 2xx propstat status wins, then the response-level <status>, then the first other
    // propstat status. For example, a response with propstats 200 and 404 gets 200, and a response
    // with only <status>HTTP/1.1 404 Not Found</status> gets 404.
    if (foundStatus)
        entry.status = foundStatus;
    else if (responseStatus)
        entry.status = responseStatus;
    else
        entry.status = otherStatus;
    // A response without an href adds nothing to the list.
    for (const QUrl& href : std::as_const(hrefs)) {
        DavEntry e = entry;
        e.href = href;
        out.append(std::move(e));
    }
}

// Writes the usual prefixes on the root element.
void declareNamespaces(QXmlStreamWriter& w)
{
    w.writeNamespace(nsDav, u"d"_s);
    w.writeNamespace(nsCard, u"card"_s);
    w.writeNamespace(nsCal, u"cal"_s);
    w.writeNamespace(nsServer, u"cs"_s);
}

// An unknown prefix falls back to DAV:, so "x:foo" is written as foo in the DAV: namespace.
QString namespaceOfPrefix(QStringView prefix)
{
    if (prefix == u"card")
        return nsCard;
    if (prefix == u"cal")
        return nsCal;
    if (prefix == u"cs")
        return nsServer;
    return nsDav;
}

void writeHrefs(QXmlStreamWriter& w, const QList<QUrl>& hrefs)
{
    for (const QUrl& href : hrefs) {
        // Only the encoded path is written, so scheme, host and query are dropped; an empty path
        // becomes "/".
        QString path = href.path(QUrl::FullyEncoded);
        if (path.isEmpty())
            path = u"/"_s;
        w.writeTextElement(nsDav, u"href"_s, path);
    }
}

QByteArray multiget(const QString& ns, const QString& root, const QString& dataName,
                    const QList<QUrl>& hrefs)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(nsDav, u"d"_s);
    // Any namespace other than CardDAV gets the prefix "cal".
    w.writeNamespace(ns, ns == nsCard ? u"card"_s : u"cal"_s);
    w.writeStartElement(ns, root);
    w.writeStartElement(nsDav, u"prop"_s);
    w.writeEmptyElement(nsDav, u"getetag"_s);
    w.writeEmptyElement(ns, dataName);
    w.writeEndElement();
    writeHrefs(w, hrefs);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace

MultiStatus parseMultiStatus(QByteArrayView xmlText, const QUrl& base)
{
    MultiStatus ms;
    QXmlStreamReader xml(xmlText.toByteArray());
    // False without an error means there was no start element at all, such as an empty body.
    if (!xml.readNextStartElement()) {
        ms.error = xml.hasError()
                       ? u"not XML (line %1: %2)"_s.arg(xml.lineNumber()).arg(xml.errorString())
                       : u"an empty answer"_s;
        return ms;
    }
    if (!is(xml, nsDav, u"multistatus")) {
        ms.error = u"not a multistatus but <%1>"_s.arg(xml.qualifiedName());
        return ms;
    }
    while (xml.readNextStartElement()) {
        if (is(xml, nsDav, u"response"))
            readResponse(xml, base, ms.entries);
        else if (is(xml, nsDav, u"sync-token"))
            ms.syncToken = textOf(xml).trimmed().toUtf8();
        else
            xml.skipCurrentElement();
    }
    // Anything after the root, or a broken document, is an error as well.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    // Everything read so far is discarded on an error, so a caller never acts on part of a
    // listing.
    if (xml.hasError()) {
        ms.entries.clear();
        ms.syncToken.clear();
        ms.error =
            u"not well-formed XML (line %1: %2)"_s.arg(xml.lineNumber()).arg(xml.errorString());
    }
    return ms;
}

QByteArray propfindBody(const QList<QByteArray>& props)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    declareNamespaces(w);
    w.writeStartElement(nsDav, u"propfind"_s);
    // An empty property list asks for allprop instead of an empty <prop>.
    if (props.isEmpty()) {
        w.writeEmptyElement(nsDav, u"allprop"_s);
    } else {
        w.writeStartElement(nsDav, u"prop"_s);
        for (const QByteArray& prop : props) {
            const QString name = QString::fromUtf8(prop);
            // "cs:getctag" becomes getctag in the calendarserver namespace; "getetag" with no
            // colon stays in DAV:.
            const qsizetype colon = name.indexOf(u':');
            if (colon < 0)
                w.writeEmptyElement(nsDav, name);
            else
                w.writeEmptyElement(namespaceOfPrefix(QStringView(name).left(colon)),
                                    name.mid(colon + 1));
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray syncCollectionBody(const QByteArray& syncToken)
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(nsDav, u"d"_s);
    w.writeStartElement(nsDav, u"sync-collection"_s);
    // An empty <sync-token/> asks for the collection's full contents and a first token.
    if (syncToken.isEmpty())
        w.writeEmptyElement(nsDav, u"sync-token"_s);
    else
        w.writeTextElement(nsDav, u"sync-token"_s, QString::fromUtf8(syncToken));
    // Level 1 limits the changes to the collection's direct members.
    w.writeTextElement(nsDav, u"sync-level"_s, u"1"_s);
    w.writeStartElement(nsDav, u"prop"_s);
    w.writeEmptyElement(nsDav, u"getetag"_s);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

QByteArray addressBookMultigetBody(const QList<QUrl>& hrefs)
{
    return multiget(nsCard, u"addressbook-multiget"_s, u"address-data"_s, hrefs);
}

QByteArray calendarMultigetBody(const QList<QUrl>& hrefs)
{
    return multiget(nsCal, u"calendar-multiget"_s, u"calendar-data"_s, hrefs);
}

// Asks for the ETag of every VTODO inside a VCALENDAR, with no filter on the tasks themselves.
QByteArray todoQueryBody()
{
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.writeStartDocument();
    w.writeNamespace(nsDav, u"d"_s);
    w.writeNamespace(nsCal, u"cal"_s);
    w.writeStartElement(nsCal, u"calendar-query"_s);
    w.writeStartElement(nsDav, u"prop"_s);
    w.writeEmptyElement(nsDav, u"getetag"_s);
    w.writeEndElement();
    w.writeStartElement(nsCal, u"filter"_s);
    w.writeStartElement(nsCal, u"comp-filter"_s);
    w.writeAttribute(u"name"_s, u"VCALENDAR"_s);
    w.writeStartElement(nsCal, u"comp-filter"_s);
    w.writeAttribute(u"name"_s, u"VTODO"_s);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace zarn
