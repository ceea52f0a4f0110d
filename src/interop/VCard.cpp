#include "interop/VCard.h"

#include "interop/TextCodec.h"
#include "platform/Ansi.h"
#include "platform/Heap.h"
#include "store/RecordFile.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>

#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// ---------------------------------------------------------------- reading

struct PhysicalLine
{
    QByteArrayView text;
    int number = 0;
};

std::vector<PhysicalLine> splitLines(QByteArrayView bytes)
{
    std::vector<PhysicalLine> lines;
    lines.reserve(size_t(bytes.size() / 24 + 1));
    qsizetype start = 0;
    int number = 1;
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.push_back({bytes.sliced(start, i - start), number++});
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.push_back({bytes.sliced(start), number});
    return lines;
}

struct Param
{
    QByteArray name; // upper case
    QList<QByteArray> values;
};

struct Property
{
    QByteArray group;
    QByteArray name; // upper case
    QList<Param> params;
    QByteArray value; // as written (still encoded and escaped)
    int line = 0;

    const Param* param(QByteArrayView n) const
    {
        for (const Param& p : params)
            if (p.name == n)
                return &p;
        return nullptr;
    }
    QByteArray paramValue(QByteArrayView n) const
    {
        const Param* p = param(n);
        return p && !p->values.isEmpty() ? p->values.first() : QByteArray();
    }
    bool hasType(QByteArrayView type) const
    {
        for (const Param& p : params)
            if (p.name == "TYPE")
                for (const QByteArray& v : p.values)
                    if (v.toUpper() == type)
                        return true;
        return false;
    }
};

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

qsizetype valueColon(QByteArrayView line)
{
    return contentValueColon(line);
}

QString shown(QByteArrayView line)
{
    QString s = QString::fromUtf8(line.first(std::min<qsizetype>(line.size(), 40)));
    if (line.size() > 40)
        s += u"…"_s;
    return s;
}

QString lineError(int line, const QString& what)
{
    return u"Line %1: %2"_s.arg(line).arg(what);
}

// Parses "group.NAME;param=value,...:value". False (with `error`) when the
// line is no property.
bool parseProperty(QByteArrayView line, int number, Property& out, QString& error)
{
    const qsizetype colon = valueColon(line);
    if (colon < 0) {
        error = lineError(number, u"\"%1\" is not a vCard property (NAME:value)."_s.arg(shown(line)));
        return false;
    }
    const QByteArrayView head = line.first(colon);
    out.value = line.sliced(colon + 1).toByteArray();
    out.line = number;
    qsizetype i = 0;
    while (i < head.size() && head[i] != ';')
        ++i;
    QByteArrayView name = head.first(i);
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0) {
        out.group = name.first(dot).toByteArray();
        name = name.sliced(dot + 1);
    }
    bool valid = !name.isEmpty();
    for (char c : name)
        valid = valid && isNameChar(c);
    if (!valid) {
        error = lineError(number, u"\"%1\" is not a vCard property (NAME:value)."_s.arg(shown(line)));
        return false;
    }
    out.name = name.toByteArray().toUpper();
    // Parameters: NAME=v1,v2 or, in vCard 2.1, a bare type or encoding.
    while (i < head.size()) {
        ++i; // the ';'
        qsizetype start = i;
        bool quoted = false;
        while (i < head.size() && (quoted || head[i] != ';')) {
            if (head[i] == '"')
                quoted = !quoted;
            ++i;
        }
        const QByteArrayView text = head.sliced(start, i - start);
        if (text.isEmpty())
            continue;
        Param p;
        const qsizetype eq = text.indexOf('=');
        QByteArrayView values;
        if (eq < 0) {
            const QByteArray bare = text.toByteArray().toUpper();
            if (bare == "QUOTED-PRINTABLE" || bare == "BASE64" || bare == "8BIT" || bare == "7BIT")
                p.name = "ENCODING";
            else
                p.name = "TYPE";
            values = text;
        } else {
            p.name = text.first(eq).toByteArray().trimmed().toUpper();
            values = text.sliced(eq + 1);
        }
        // Comma-separated values, each possibly in double quotes.
        QByteArray current;
        bool inQuotes = false;
        for (char c : values) {
            if (c == '"') {
                inQuotes = !inQuotes;
            } else if (c == ',' && !inQuotes) {
                p.values.append(current);
                current.clear();
            } else {
                current += c;
            }
        }
        p.values.append(current);
        out.params.append(std::move(p));
    }
    return true;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Decodes a quoted-printable value whose soft line breaks were joined.
bool decodeQuotedPrintable(QByteArrayView in, QByteArray& out, int line, QString& error)
{
    out.clear();
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '=') {
            out += c;
            continue;
        }
        const int hi = i + 1 < in.size() ? hexDigit(in[i + 1]) : -1;
        const int lo = i + 2 < in.size() ? hexDigit(in[i + 2]) : -1;
        if (hi < 0 || lo < 0) {
            error = lineError(line, u"broken quoted-printable text: \"%1\" is not \"=\" and two hexadecimal digits."_s
                                        .arg(QString::fromLatin1(in.sliced(i, std::min<qsizetype>(3, in.size() - i)))));
            return false;
        }
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

bool isQuotedPrintable(const Property& p)
{
    return p.paramValue("ENCODING").toUpper() == "QUOTED-PRINTABLE";
}

bool isBase64(const Property& p)
{
    const QByteArray e = p.paramValue("ENCODING").toUpper();
    return e == "BASE64" || e == "B";
}

// Undoes the backslash escapes of a text value.
QString unescape(QStringView text)
{
    if (!text.contains(u'\\'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[++i];
        if (next == u'n' || next == u'N')
            out += u'\n';
        else if (next == u'\\' || next == u',' || next == u';' || next == u':' || next == u'"')
            out += next;
        else
            out += c, out += next; // not an escape: kept as written
    }
    return out;
}

// The same for a whole value: one without escapes is shared, not copied.
QString unescape(const QString& text)
{
    return text.contains(u'\\') ? unescape(QStringView(text)) : text;
}

// Splits at `separator` where it is not escaped; the parts stay escaped.
QList<QStringView> splitUnescaped(QStringView text, QChar separator)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\') {
            ++i;
        } else if (text[i] == separator) {
            parts.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    parts.append(text.sliced(start));
    return parts;
}

// A component of a structured value (N, ADR): its list values unescaped
// and joined with `join`.
QString component(const QList<QStringView>& parts, qsizetype index, bool lists, const QString& join)
{
    if (index >= parts.size())
        return QString();
    // A component of one value (the usual case) needs no list.
    if (!lists || !parts.at(index).contains(u','))
        return unescape(parts.at(index));
    QStringList values;
    for (QStringView v : splitUnescaped(parts.at(index), u','))
        values.append(unescape(v));
    values.removeAll(QString());
    return values.join(join);
}

// What a property Zarn cannot keep is called in a report ("N contacts had
// a birthday; it was not kept"). Properties that only describe the card
// itself are not counted.
QString lossName(const QByteArray& name)
{
    static const QHash<QByteArray, QString> names{
        {"BDAY", u"a birthday"_s},
        {"ANNIVERSARY", u"an anniversary"_s},
        {"ORG", u"an organization"_s},
        {"TITLE", u"a job title"_s},
        {"ROLE", u"a role"_s},
        {"NOTE", u"a note"_s},
        {"PHOTO", u"a photo"_s},
        {"LOGO", u"a logo"_s},
        {"SOUND", u"a sound"_s},
        {"NICKNAME", u"a nickname"_s},
        {"CATEGORIES", u"categories"_s},
        {"GEO", u"a geographic position"_s},
        {"TZ", u"a time zone"_s},
        {"IMPP", u"an instant messaging address"_s},
        {"GENDER", u"a gender"_s},
        {"LANG", u"a language"_s},
        {"RELATED", u"a related person"_s},
        {"MEMBER", u"group members"_s},
        {"KEY", u"a public key"_s},
        {"FBURL", u"a free/busy address"_s},
        {"CALURI", u"a calendar address"_s},
        {"CALADRURI", u"a calendar address"_s},
        {"MAILER", u"an e-mail program"_s},
        {"AGENT", u"an agent"_s},
        {"CLASS", u"an access class"_s},
        {"LABEL", u"an address label"_s},
        {"X-AIM", u"an instant messaging address"_s},
        {"X-ICQ", u"an instant messaging address"_s},
        {"X-JABBER", u"an instant messaging address"_s},
        {"X-SKYPE", u"an instant messaging address"_s},
        {"X-MSN", u"an instant messaging address"_s},
        {"X-YAHOO", u"an instant messaging address"_s},
    };
    static const QSet<QByteArray> silent{"VERSION", "PRODID", "REV", "UID", "KIND", "SOURCE",
                                         "NAME", "SORT-STRING", "CLIENTPIDMAP", "X-ABLABEL",
                                         "X-ABUID", "X-PHONETIC-FIRST-NAME", "X-PHONETIC-LAST-NAME",
                                         "XML", "PROFILE"};
    if (silent.contains(name) || name.startsWith("X-ZARN-"))
        return QString();
    if (const auto it = names.constFind(name); it != names.constEnd())
        return *it;
    return u"%1 (which Zarn does not keep)"_s.arg(QString::fromLatin1(name));
}

enum class Version { V21, V30, V40 };

// How strongly a card prefers a property to the others of its name, 1 the
// most: vCard 4's PREF (1 to 100), vCard 3's TYPE=pref and vCard 2.1's
// bare PREF as 1; 101 when the card says nothing.
int preference(const Property& p)
{
    int rank = 101;
    for (const Param& param : p.params) {
        if (param.name == "TYPE") {
            for (const QByteArray& value : param.values)
                for (const QByteArray& type : value.split(','))
                    if (type.trimmed().toUpper() == "PREF")
                        rank = 1;
        } else if (param.name == "PREF" && !param.values.isEmpty()) {
            bool number = false;
            const int pref = param.values.first().trimmed().toInt(&number);
            if (number && pref >= 1 && pref < rank)
                rank = pref;
        }
    }
    return rank;
}

// A contact from one card's properties.
class CardReader
{
public:
    CardReader(Version version, bool defaultUtf8)
        : m_version(version)
        , m_defaultUtf8(defaultUtf8)
    {
    }

    // The property's value as text (quoted-printable and character set
    // undone, escapes kept). False with `error` when it cannot be decoded.
    bool text(const Property& p, QString& out, QString& error) const
    {
        QByteArray bytes = p.value;
        if (isQuotedPrintable(p)) {
            QByteArray decoded;
            if (!decodeQuotedPrintable(p.value, decoded, p.line, error))
                return false;
            bytes = std::move(decoded);
        }
        const QByteArray charset = p.paramValue("CHARSET");
        if (charset.isEmpty()) {
            out = m_defaultUtf8 ? QString::fromUtf8(bytes) : fromAnsi(bytes);
            return true;
        }
        const std::optional<QString> decoded = decodeCharset(bytes, charset);
        if (!decoded) {
            error = lineError(p.line, u"the character set \"%1\" is not known."_s.arg(QString::fromLatin1(charset)));
            return false;
        }
        out = *decoded;
        return true;
    }

    bool read(const QList<Property>& props, Contact& c, ContactLosses& losses, QString& error) const
    {
        QString fn;
        bool haveName = false;
        bool haveAddress = false;
        bool havePhone = false;
        bool haveEmail = false;
        int phoneRank = 0;
        int emailRank = 0;
        bool haveWeb = false;
        QString phone;
        std::optional<QString> zarnArea;
        const bool lists = m_version != Version::V21;
        for (const Property& p : props) {
            const QByteArray& name = p.name;
            if (isBase64(p) && name != "N" && name != "FN") {
                const QString loss = lossName(name);
                if (!loss.isEmpty())
                    losses.note(loss + u"; it was not kept"_s);
                continue;
            }
            QString value;
            if (!text(p, value, error))
                return false;
            if (name == "FN") {
                if (fn.isEmpty())
                    fn = unescape(value);
            } else if (name == "N") {
                if (haveName)
                    continue;
                const QList<QStringView> parts = splitUnescaped(value, u';');
                const QString family = component(parts, 0, lists, u" "_s);
                const QString given = component(parts, 1, lists, u" "_s);
                const QString additional = component(parts, 2, lists, u" "_s);
                if (!component(parts, 3, lists, u" "_s).isEmpty() || !component(parts, 4, lists, u" "_s).isEmpty())
                    losses.note(ContactLoss::kNameAffix);
                const ContactName n = nameFromParts(given, additional, family);
                if (!n.first.isEmpty() || !n.last.isEmpty()) {
                    c.firstName = n.first;
                    c.lastName = n.last;
                    haveName = true;
                }
            } else if (name == "ADR") {
                const QList<QStringView> parts = splitUnescaped(value, u';');
                QStringList street;
                for (int i : {2, 1, 0}) {
                    const QString part = component(parts, i, lists, u", "_s);
                    if (!part.isEmpty())
                        street.append(part);
                }
                const QString city = component(parts, 3, lists, u", "_s);
                const QString region = component(parts, 4, lists, u", "_s);
                const QString code = component(parts, 5, lists, u", "_s);
                const QString country = component(parts, 6, lists, u", "_s);
                if (street.isEmpty() && city.isEmpty() && region.isEmpty() && code.isEmpty() && country.isEmpty())
                    continue;
                if (haveAddress) {
                    losses.note(ContactLoss::kSecondAddress);
                    continue;
                }
                haveAddress = true;
                c.street = street.join(u", "_s);
                c.city = city;
                c.state = region;
                c.zipCode = code;
                if (!country.isEmpty())
                    losses.note(ContactLoss::kCountry);
            } else if (name == "TEL") {
                QString t = unescape(value);
                if (t.startsWith(u"tel:"_s, Qt::CaseInsensitive))
                    t = t.mid(4);
                if (t.isEmpty())
                    continue;
                // Zarn keeps one phone: the one the card prefers, else the
                // first.
                const int rank = preference(p);
                if (havePhone) {
                    losses.note(ContactLoss::kSecondPhone);
                    if (rank >= phoneRank)
                        continue;
                }
                havePhone = true;
                phoneRank = rank;
                phone = t;
            } else if (name == "EMAIL") {
                QString t = unescape(value);
                if (t.startsWith(u"mailto:"_s, Qt::CaseInsensitive))
                    t = t.mid(7);
                if (t.isEmpty())
                    continue;
                const int rank = preference(p);
                if (haveEmail) {
                    losses.note(ContactLoss::kSecondEmail);
                    if (rank >= emailRank)
                        continue;
                }
                haveEmail = true;
                emailRank = rank;
                c.email = t;
            } else if (name == "URL") {
                const QString t = unescape(value);
                if (t.isEmpty())
                    continue;
                if (haveWeb) {
                    losses.note(ContactLoss::kSecondWeb);
                    continue;
                }
                haveWeb = true;
                c.webSite = t;
            } else if (name == "X-ZARN-AREA-CODE") {
                zarnArea = unescape(value);
            } else if (name == "UID") {
                // Taken as it stands, as sync reads and writes it.
                if (c.uid.isEmpty())
                    c.uid = value.trimmed();
            } else if (name == "LABEL") {
                // A printable form of an address; only a loss when the card
                // has no structured address beside it.
                continue;
            } else {
                const QString loss = lossName(name);
                if (!loss.isEmpty() && !value.isEmpty())
                    losses.note(loss + u"; it was not kept"_s);
            }
        }
        if (!haveAddress) {
            for (const Property& p : props)
                if (p.name == "LABEL" && !p.value.isEmpty()) {
                    losses.note(u"an address label; it was not kept"_s);
                    break;
                }
        }
        if (havePhone)
            splitPhone(phone, zarnArea ? &*zarnArea : nullptr, c.areaCode, c.phoneNum);
        if (!haveName && !fn.isEmpty()) {
            const ContactName n = ContactName::split(fn);
            c.firstName = n.first;
            c.lastName = n.last;
        }
        return true;
    }

private:
    Version m_version;
    bool m_defaultUtf8;
};

bool isBase64Line(QByteArrayView line)
{
    if (line.isEmpty())
        return false;
    for (char c : line) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
                        || c == '/' || c == '=' || c == ' ' || c == '\t';
        if (!ok)
            return false;
    }
    return true;
}

bool equalsNoCase(QByteArrayView a, const char* b)
{
    return a.compare(QByteArrayView(b), Qt::CaseInsensitive) == 0;
}

// ---------------------------------------------------------------- writing

// Appends a text value escaped: backslash, comma and semicolon, and every
// line break as "\n". UTF-8 is copied as it is: none of these bytes occurs
// inside a longer character.
void appendEscaped(QByteArray& out, QByteArrayView text)
{
    const qsizetype n = text.size();
    qsizetype plain = 0; // where the run not yet copied begins
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\\' && c != ',' && c != ';' && c != '\r' && c != '\n')
            continue;
        out.append(text.sliced(plain, i - plain));
        switch (c) {
        case '\\': out += "\\\\"; break;
        case ',': out += "\\,"; break;
        case ';': out += "\\;"; break;
        default:
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            out += "\\n";
        }
        plain = i + 1;
    }
    out.append(text.sliced(plain));
}

// Appends a URI value (URL), which is no text: commas and semicolons stay
// as they are. Only what the reader would take for an escape is escaped (a
// backslash before "n", "N", a backslash, a comma, a semicolon, a colon or
// a double quote), and a line break, which no URI holds, is written as
// "\n", so the value reads back exactly.
void appendUri(QByteArray& out, QByteArrayView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < n && QByteArrayView("nN\\,;:\"").contains(text[i + 1])) {
            out += "\\\\";
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
                ++i;
            out += "\\n";
        } else {
            out += c;
        }
    }
}

// Appends one logical line as stored: folded at 75 bytes, never inside a
// UTF-8 sequence, ended by CR LF.
void appendFolded(QByteArray& out, QByteArrayView logical)
{
    qsizetype start = 0;
    qsizetype limit = 75;
    while (logical.size() - start > limit) {
        qsizetype cut = start + limit;
        while (cut > start && (static_cast<unsigned char>(logical[cut]) & 0xC0) == 0x80)
            --cut;
        if (cut == start)
            cut = start + limit; // no character starts here: bytes that are not UTF-8
        out += logical.sliced(start, cut - start);
        out += "\r\n ";
        start = cut;
        limit = 74; // the leading blank counts
    }
    out += logical.sliced(start);
    out += "\r\n";
}

// One logical line of a card, written into the output as it is made and
// ended (folded where it is longer than 75 bytes, then CR LF) at the end of
// the statement that makes it.
class CardLine
{
public:
    CardLine(QByteArray& out, const char* name)
        : m_out(out)
        , m_start(out.size())
    {
        m_out += name;
    }
    ~CardLine()
    {
        if (m_out.size() - m_start <= 75) {
            m_out += "\r\n";
            return;
        }
        const QByteArray logical = m_out.sliced(m_start);
        m_out.truncate(m_start);
        appendFolded(m_out, logical);
    }
    CardLine(const CardLine&) = delete;
    CardLine& operator=(const CardLine&) = delete;

    // A text value, escaped.
    CardLine& text(QByteArrayView value)
    {
        appendEscaped(m_out, value);
        return *this;
    }
    // A URI value.
    CardLine& uri(QByteArrayView value)
    {
        appendUri(m_out, value);
        return *this;
    }
    // Bytes of the line's syntax, as they are.
    CardLine& raw(const char* bytes)
    {
        m_out += bytes;
        return *this;
    }

private:
    QByteArray& m_out;
    qsizetype m_start;
};

// A UID as a card holds it: as it stands (as sync writes it), on one line.
QByteArray oneLineUid(QByteArrayView uid)
{
    QByteArray out;
    for (const char c : uid)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

// The UID of a card without one of its own: it follows from the name and
// how often that name came before, so exporting the same book twice gives
// the same UIDs.
QByteArray derivedUid(QByteArrayView first, QByteArrayView last, int repeat)
{
    static const QUuid space = QUuid::fromString(u"{0d6f4b2e-7a3c-4e8b-b1d5-93c2e8f4a7b6}"_s);
    const QByteArray name = first.toByteArray() + '\n' + last.toByteArray() + '\n' + QByteArray::number(repeat);
    return QUuid::createUuidV5(space, name).toString(QUuid::WithoutBraces).toLatin1();
}

// How often each name (first and last) came before, counting from 0.
class NameRepeats
{
public:
    int next(QByteArrayView first, QByteArrayView last)
    {
        return m_seen[first.toByteArray() + '\0' + last.toByteArray()]++;
    }

private:
    QHash<QByteArray, int> m_seen;
};

// What a card says of itself beside the contact: the program that wrote
// it, its UID and when it was written (REV, in UTC).
struct CardHeader
{
    QByteArrayView uid;
    QByteArrayView revision; // "yyyyMMddThhmmssZ"
};

QByteArray revisionOf(const QDateTime& stamp)
{
    return stamp.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1();
}

// Appends one card.
void appendVCard(QByteArray& out, const ContactUtf8& c, VCardVersion version, const CardHeader& header)
{
    using enum AddressBook::FieldIndex;
    const bool v4 = version == VCardVersion::V4;
    out += "BEGIN:VCARD\r\n";
    out += v4 ? "VERSION:4.0\r\n" : "VERSION:3.0\r\n";
    // Named as the task export names its program.
    out += "PRODID:-//Zarn//Zarn 2.1//EN\r\n";
    CardLine(out, "UID:").raw(oneLineUid(header.uid).constData());
    // The formatted name: first and last name with one blank between, or
    // the one that is there.
    CardLine(out, "FN:").text(c[FirstName]).raw(!c[FirstName].isEmpty() && !c[LastName].isEmpty() ? " " : "").text(c[LastName]);
    CardLine(out, "N:").text(c[LastName]).raw(";").text(c[FirstName]).raw(";;;");
    if (!c[Street].isEmpty() || !c[City].isEmpty() || !c[State].isEmpty() || !c[ZipCode].isEmpty())
        CardLine(out, "ADR:;;").text(c[Street]).raw(";").text(c[City]).raw(";").text(c[State]).raw(";").text(c[ZipCode]).raw(";");
    if (!c[AreaCode].isEmpty() || !c[PhoneNum].isEmpty()) {
        {
            // The phone as other programs show it: "(area) number".
            CardLine tel(out, v4 ? "TEL;VALUE=text:" : "TEL:");
            if (!c[AreaCode].isEmpty())
                tel.raw("(").text(c[AreaCode]).raw(") ");
            tel.text(c[PhoneNum]);
        }
        CardLine(out, "X-ZARN-AREA-CODE:").text(c[AreaCode]);
    }
    if (!c[Email].isEmpty())
        CardLine(out, "EMAIL:").text(c[Email]);
    if (!c[WebSite].isEmpty())
        CardLine(out, "URL:").uri(c[WebSite]);
    out += "REV:";
    out += header.revision;
    out += "\r\nEND:VCARD\r\n";
}

} // namespace

qsizetype contentValueColon(QByteArrayView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            return i;
    }
    return -1;
}

QByteArray foldedContentLine(QByteArrayView logical)
{
    QByteArray out;
    out.reserve(logical.size() + logical.size() / 70 * 3 + 2);
    appendFolded(out, logical);
    return out;
}

namespace {

// Whether a property line so far is a quoted-printable value that ends in a
// soft line break.
bool endsInSoftBreak(const QByteArray& logical)
{
    if (!logical.endsWith('='))
        return false;
    Property p;
    QString error;
    return parseProperty(logical, 0, p, error) && isQuotedPrintable(p);
}

// Reads the cards of lines [from, to) into `result`, as if those lines were
// the whole file.
void readCards(const std::vector<PhysicalLine>& lines, size_t from, size_t count, bool defaultUtf8,
               ParsedContacts& result)
{
    bool inCard = false;
    int cardLine = 0;
    const char* cardStart = nullptr; // where the card's BEGIN line begins
    Version version = Version::V30;
    QList<Property> props;
    bool sawCard = false;
    auto fail = [&result](const QString& message) {
        result.contacts.clear();
        result.error = message;
    };

    size_t i = from;
    while (i < count) {
        const PhysicalLine& first = lines[i];
        if (first.text.trimmed().isEmpty()) {
            ++i;
            continue;
        }
        // A logical line: the physical line and the folded ones after it.
        // A quoted-printable value's soft break ("=" at the end) is no
        // fold: the line after it goes on the value whole, its blanks
        // included (below).
        QByteArray logical = first.text.toByteArray();
        ++i;
        while (i < count && !lines[i].text.isEmpty() && (lines[i].text[0] == ' ' || lines[i].text[0] == '\t')
               && !endsInSoftBreak(logical)) {
            logical += version == Version::V21 ? lines[i].text : lines[i].text.sliced(1);
            ++i;
        }
        Property p;
        QString error;
        if (!parseProperty(logical, first.number, p, error))
            return fail(error);
        // A quoted-printable value goes on past a line that ends in "=".
        if (isQuotedPrintable(p)) {
            while (p.value.endsWith('=')) {
                if (i >= count)
                    return fail(lineError(first.number, u"broken quoted-printable text: the value that begins here goes on past the end of the file."_s));
                if (equalsNoCase(lines[i].text.trimmed(), "END:VCARD"))
                    return fail(lineError(first.number, u"broken quoted-printable text: the value that begins here runs into END:VCARD on line %1."_s.arg(lines[i].number)));
                p.value.chop(1);
                p.value += lines[i].text;
                ++i;
            }
        }
        // vCard 2.1 writes base64 data on lines of their own.
        if (isBase64(p) && version == Version::V21) {
            while (i < count && isBase64Line(lines[i].text) && valueColon(lines[i].text) < 0)
                ++i;
        }
        if (inCard) {
            const PhysicalLine& last = lines[i - 1];
            if (last.text.data() + last.text.size() - cardStart > kMaxVCardBytes)
                return fail(lineError(cardLine, u"the card that begins here is larger than %1 MiB, the most Zarn reads of one card."_s
                                                    .arg(kMaxVCardBytes >> 20)));
        }

        if (p.name == "BEGIN" && equalsNoCase(p.value.trimmed(), "VCARD")) {
            if (inCard)
                return fail(lineError(first.number, u"a new card begins, but the card of line %1 has no END:VCARD."_s.arg(cardLine)));
            inCard = true;
            sawCard = true;
            cardLine = first.number;
            cardStart = first.text.data();
            version = Version::V30;
            props.clear();
            continue;
        }
        if (p.name == "END" && equalsNoCase(p.value.trimmed(), "VCARD")) {
            if (!inCard)
                return fail(lineError(first.number, u"END:VCARD without BEGIN:VCARD."_s));
            inCard = false;
            Contact c;
            ContactLosses losses;
            const CardReader reader(version, defaultUtf8);
            if (!reader.read(props, c, losses, error))
                return fail(error);
            const bool named = finishContact(c, losses);
            losses.addTo(result.losses);
            if (!named) {
                ++result.skipped;
                result.losses.add(u"%1 card had no name; it was not imported"_s,
                                  u"%1 cards had no name; they were not imported"_s);
                continue;
            }
            result.contacts.append({std::move(c), cardLine});
            continue;
        }
        if (!inCard)
            return fail(lineError(first.number, u"\"%1\" stands outside a card (BEGIN:VCARD … END:VCARD)."_s.arg(shown(logical))));
        if (p.name == "VERSION") {
            const QByteArray v = p.value.trimmed();
            if (v == "2.1")
                version = Version::V21;
            else if (v == "3.0")
                version = Version::V30;
            else if (v == "4.0")
                version = Version::V40;
            else
                return fail(lineError(first.number, u"vCard version \"%1\" is not supported (2.1, 3.0 and 4.0 are)."_s.arg(shown(v))));
            continue;
        }
        props.append(std::move(p));
    }
    if (inCard)
        return fail(lineError(cardLine, u"the card that begins here has no END:VCARD."_s));
    if (!sawCard)
        return fail(u"The file holds no vCard (no line BEGIN:VCARD)."_s);
}

bool beginsWithBlank(QByteArrayView line)
{
    return !line.isEmpty() && (line[0] == ' ' || line[0] == '\t');
}

// Where a long file can be cut in two parts that read on their own as they
// read within the whole: at a BEGIN:VCARD line (not folded on) right after
// an END:VCARD line. Whatever came before such an END line, it ends a card
// or is an error in both readings, and the BEGIN line resets everything a
// card reads by. 0 when the file is short or has no such place, or when
// the threads would share one heap (reading makes a string per value).
size_t splitPoint(const std::vector<PhysicalLine>& lines)
{
    const size_t count = lines.size();
    if (count < 20000 || !heapPerThread())
        return 0;
    for (size_t m = count / 2; m + 1 < count; ++m) {
        if (equalsNoCase(lines[m].text, "BEGIN:VCARD") && equalsNoCase(lines[m - 1].text, "END:VCARD")
            && !beginsWithBlank(lines[m + 1].text))
            return m;
    }
    return 0;
}

} // namespace

ParsedContacts parseVCards(QByteArrayView raw)
{
    ParsedContacts result;
    // UTF-16 files are read as UTF-8; other files keep their bytes so that
    // each value can be decoded in its own character set.
    const FileEncoding encoding = detectEncoding(raw);
    QByteArray converted;
    QByteArrayView bytes = raw;
    if (encoding == FileEncoding::Utf16LE || encoding == FileEncoding::Utf16BE) {
        converted = toUtf8File(raw);
        bytes = converted;
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes = bytes.sliced(3);
    }
    const bool defaultUtf8 = encoding != FileEncoding::Windows1252;
    const std::vector<PhysicalLine> lines = splitLines(bytes);
    // A long file is read in two parts at once; the first part's error is
    // the file's error, as it comes first.
    const size_t middle = splitPoint(lines);
    if (middle == 0) {
        readCards(lines, 0, lines.size(), defaultUtf8, result);
        return result;
    }
    ParsedContacts second;
    std::thread helper([&] { readCards(lines, middle, lines.size(), defaultUtf8, second); });
    readCards(lines, 0, middle, defaultUtf8, result);
    helper.join();
    if (!result.ok())
        return result;
    if (!second.ok())
        return second;
    result.contacts += std::move(second.contacts);
    result.losses.merge(second.losses);
    result.skipped += second.skipped;
    return result;
}

QByteArray formatVCards(const QList<Contact>& contacts, VCardVersion version, const QDateTime& stamp)
{
    QByteArray out;
    out.reserve(contacts.size() * 340);
    QByteArray scratch;
    const QByteArray revision = revisionOf(stamp);
    NameRepeats repeats;
    for (const Contact& contact : contacts) {
        const ContactUtf8 c = ContactUtf8::of(contact, scratch);
        const int repeat = repeats.next(c[AddressBook::FirstName], c[AddressBook::LastName]);
        const QByteArray uid = contact.uid.isEmpty()
                                   ? derivedUid(c[AddressBook::FirstName], c[AddressBook::LastName], repeat)
                                   : contact.uid.toUtf8();
        appendVCard(out, c, version, {uid, revision});
    }
    return out;
}

std::vector<int> storedNameRepeats(const FieldView* records, qsizetype count)
{
    std::vector<int> out(size_t(std::max<qsizetype>(count, 0)));
    QByteArray scratch;
    NameRepeats repeats;
    for (qsizetype i = 0; i < count; ++i) {
        const ContactUtf8 c = ContactUtf8::namesOfStored(records + i * AddressBook::kFieldCount, scratch);
        out[size_t(i)] = repeats.next(c[AddressBook::FirstName], c[AddressBook::LastName]);
    }
    return out;
}

void appendStoredVCards(QByteArray& out, const FieldView* records, qsizetype count, VCardVersion version,
                        const QDateTime& stamp, const StoredCardUids& uids)
{
    QByteArray scratch;
    scratch.reserve(1024);
    const QByteArray revision = revisionOf(stamp);
    NameRepeats repeats;
    for (qsizetype i = 0; i < count; ++i) {
        const ContactUtf8 c = ContactUtf8::ofStored(records + i * AddressBook::kFieldCount, scratch);
        const QByteArrayView first = c[AddressBook::FirstName];
        const QByteArrayView last = c[AddressBook::LastName];
        const int counted = uids.repeats ? uids.repeats[i] : repeats.next(first, last);
        const QString own = uids.stored ? uids.stored(i) : QString();
        const QByteArray uid = own.isEmpty() ? derivedUid(first, last, counted) : own.toUtf8();
        appendVCard(out, c, version, {uid, revision});
    }
}

} // namespace zarn
