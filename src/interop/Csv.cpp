#include "interop/Csv.h"

#include "interop/TextCodec.h"
#include "store/RecordFile.h"

#include <QHash>
#include <QRegularExpression>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

CsvTable readCsv(const QString& text, QChar separator)
{
    CsvTable table;
    const qsizetype n = text.size();
    const QChar* s = text.constData();
    qsizetype i = 0;
    int line = 1;
    while (i < n) {
        CsvRow row;
        row.line = line;
        bool rowDone = false;
        while (!rowDone) {
            QString field;
            if (i < n && s[i] == u'"') {
                const int quoteLine = line;
                ++i;
                for (;;) {
                    if (i >= n) {
                        table.rows.clear();
                        table.error = u"Line %1: the quoted field that begins here is never closed."_s.arg(quoteLine);
                        return table;
                    }
                    const QChar c = s[i];
                    if (c == u'"') {
                        if (i + 1 < n && s[i + 1] == u'"') {
                            field += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (c == u'\n' || (c == u'\r' && !(i + 1 < n && s[i + 1] == u'\n')))
                        ++line;
                    field += c;
                    ++i;
                }
                // After the closing quote: a separator, a line end or the end.
                if (i < n && s[i] != separator && s[i] != u'\r' && s[i] != u'\n') {
                    table.rows.clear();
                    table.error = u"Line %1: text follows the closing quote of a field (a quote inside a field must be doubled)."_s.arg(line);
                    return table;
                }
            } else {
                const qsizetype start = i;
                while (i < n && s[i] != separator && s[i] != u'\r' && s[i] != u'\n')
                    ++i;
                field = text.mid(start, i - start);
            }
            row.fields.append(field);
            if (i < n && s[i] == separator) {
                ++i;
                continue;
            }
            // A line end (or the end of the text) ends the row.
            if (i < n && s[i] == u'\r')
                ++i;
            if (i < n && s[i] == u'\n')
                ++i;
            ++line;
            rowDone = true;
        }
        if (row.fields.size() == 1 && row.fields.first().isEmpty())
            continue; // a blank line
        table.rows.append(std::move(row));
    }
    return table;
}

QString csvRow(const QStringList& fields)
{
    QString out;
    bool firstField = true;
    for (const QString& f : fields) {
        if (!firstField)
            out += u',';
        firstField = false;
        const bool quote = f.contains(u',') || f.contains(u'"') || f.contains(u'\r') || f.contains(u'\n')
                           || (!f.isEmpty() && (f.front().isSpace() || f.back().isSpace()));
        if (!quote) {
            out += f;
            continue;
        }
        out += u'"';
        for (QChar c : f) {
            if (c == u'"')
                out += u'"';
            out += c;
        }
        out += u'"';
    }
    out += u"\r\n"_s;
    return out;
}

QStringList zarnCsvHeader()
{
    return {u"First Name"_s, u"Last Name"_s, u"Street"_s,  u"City"_s,   u"State"_s,
            u"Postal Code"_s, u"Area Code"_s, u"Phone"_s, u"E-mail"_s, u"Web Page"_s};
}

namespace {

// A blank of any kind (as QChar::isSpace() tells) begins or ends `text`.
bool blankAtEnds(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    const auto blank = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    const unsigned char first = static_cast<unsigned char>(text.front());
    const unsigned char last = static_cast<unsigned char>(text.back());
    if (first < 0x80 && last < 0x80)
        return blank(first) || blank(last);
    const QString s = QString::fromUtf8(text);
    return s.front().isSpace() || s.back().isSpace();
}

// Appends one row of UTF-8 fields, as csvRow() writes it.
void appendCsvRow(QByteArray& out, const ContactUtf8& fields)
{
    // Room for the longest the row can be (every byte a doubled quote),
    // written in place, then cut to what was written.
    qsizetype longest = 2;
    for (QByteArrayView f : fields.fields)
        longest += 2 * f.size() + 3;
    const qsizetype at = out.size();
    out.resize(at + longest);
    char* d = out.data() + at;
    bool firstField = true;
    for (QByteArrayView f : fields.fields) {
        if (!firstField)
            *d++ = ',';
        firstField = false;
        bool special = false;
        for (char c : f)
            special |= (c == ',') | (c == '"') | (c == '\r') | (c == '\n');
        if (!special && !blankAtEnds(f)) {
            memcpy(d, f.data(), size_t(f.size()));
            d += f.size();
            continue;
        }
        *d++ = '"';
        for (char c : f) {
            if (c == '"')
                *d++ = '"';
            *d++ = c;
        }
        *d++ = '"';
    }
    *d++ = '\r';
    *d++ = '\n';
    out.truncate(d - out.constData());
}

} // namespace

QByteArray formatContactsCsv(const QList<Contact>& contacts)
{
    QByteArray out = "\xEF\xBB\xBF" + csvRow(zarnCsvHeader()).toUtf8();
    out.reserve(out.size() + contacts.size() * 120);
    QByteArray scratch;
    for (const Contact& c : contacts)
        appendCsvRow(out, ContactUtf8::of(c, scratch));
    return out;
}

QByteArray formatStoredContactsCsv(const FieldView* records, qsizetype count, bool header)
{
    QByteArray out;
    if (header)
        out = "\xEF\xBB\xBF" + csvRow(zarnCsvHeader()).toUtf8();
    out.reserve(out.size() + count * 120);
    QByteArray scratch;
    scratch.reserve(1024);
    for (qsizetype i = 0; i < count; ++i)
        appendCsvRow(out, ContactUtf8::ofStored(records + i * AddressBook::kFieldCount, scratch));
    return out;
}

namespace {

enum class Role { First, Middle, Last, Full, Street, ExtraLine, PoBox, City, State, Zip, Country,
                  AreaCode, Phone, Email, Web, Ignored, Unknown };

struct Column
{
    Role role = Role::Unknown;
    QString group; // address columns of one group form one address
    QString title;
};

bool isAddressRole(Role r)
{
    return r == Role::Street || r == Role::ExtraLine || r == Role::PoBox || r == Role::City
           || r == Role::State || r == Role::Zip || r == Role::Country;
}

// The role of a column, from its title in any of the usual spellings:
// "First Name", "Given Name", "Home Street", "Business City",
// "Address 1 - Postal Code", "E-mail 2 Address", "Phone 1 - Value", ...
Column classify(const QString& title)
{
    Column col;
    col.title = title;
    QString n;
    for (QChar c : title)
        if (c.isLetterOrNumber())
            n += c.toLower();
    if (n.endsWith(u"type"_s) || n.endsWith(u"label"_s) || n.endsWith(u"formatted"_s)
        || n == u"groupmembership"_s || (n.endsWith(u"displayname"_s) && n.startsWith(u"email"_s))) {
        col.role = Role::Ignored;
        return col;
    }
    if (n.endsWith(u"value"_s))
        n.chop(5);
    // A number at the end numbers the lines of one address ("Address
    // Line 2", "Home Address 2") or the values of one kind ("Phone 2").
    int trailing = 0;
    {
        qsizetype d = n.size();
        while (d > 0 && n.at(d - 1).isDigit())
            --d;
        trailing = n.mid(d).toInt();
        n.truncate(d);
    }
    static const QStringList prefixes{u"home"_s,    u"business"_s, u"work"_s,    u"other"_s,  u"primary"_s,
                                      u"secondary"_s, u"personal"_s, u"private"_s, u"mailing"_s};
    QString group;
    for (const QString& p : prefixes) {
        if (n.startsWith(p) && n.size() > p.size()) {
            group = p;
            n = n.mid(p.size());
            break;
        }
    }
    // "address1street", "address2city": numbered address groups.
    if (n.startsWith(u"address"_s) && n.size() > 7 && n.at(7).isDigit()) {
        qsizetype d = 7;
        while (d < n.size() && n.at(d).isDigit())
            ++d;
        if (d < n.size()) {
            group += n.left(d);
            n = n.mid(d);
        }
    }
    n.remove(QRegularExpression(u"[0-9]"_s));
    col.group = group;

    static const QHash<QString, Role> roles{
        {u"firstname"_s, Role::First},      {u"givenname"_s, Role::First},     {u"first"_s, Role::First},
        {u"given"_s, Role::First},          {u"forename"_s, Role::First},      {u"middlename"_s, Role::Middle},
        {u"additionalname"_s, Role::Middle}, {u"additionalnames"_s, Role::Middle}, {u"middle"_s, Role::Middle},
        {u"lastname"_s, Role::Last},        {u"familyname"_s, Role::Last},     {u"surname"_s, Role::Last},
        {u"last"_s, Role::Last},            {u"family"_s, Role::Last},         {u"name"_s, Role::Full},
        {u"fullname"_s, Role::Full},        {u"displayname"_s, Role::Full},    {u"formattedname"_s, Role::Full},
        {u"street"_s, Role::Street},        {u"streetaddress"_s, Role::Street}, {u"address"_s, Role::Street},
        {u"addressline"_s, Role::Street},   {u"addr"_s, Role::Street},         {u"extendedaddress"_s, Role::ExtraLine},
        {u"pobox"_s, Role::PoBox},          {u"postofficebox"_s, Role::PoBox}, {u"city"_s, Role::City},
        {u"locality"_s, Role::City},        {u"town"_s, Role::City},           {u"state"_s, Role::State},
        {u"region"_s, Role::State},         {u"province"_s, Role::State},      {u"stateprovince"_s, Role::State},
        {u"stateorprovince"_s, Role::State}, {u"stateregion"_s, Role::State},  {u"postalcode"_s, Role::Zip},
        {u"zip"_s, Role::Zip},              {u"zipcode"_s, Role::Zip},         {u"postcode"_s, Role::Zip},
        {u"zippostalcode"_s, Role::Zip},    {u"zippostal"_s, Role::Zip},            {u"country"_s, Role::Country},
        {u"countryregion"_s, Role::Country}, {u"countryname"_s, Role::Country}, {u"countrycode"_s, Role::Country},
        {u"areacode"_s, Role::AreaCode},    {u"phone"_s, Role::Phone},         {u"telephone"_s, Role::Phone},
        {u"phonenumber"_s, Role::Phone},    {u"tel"_s, Role::Phone},           {u"mobile"_s, Role::Phone},
        {u"mobilenumber"_s, Role::Phone},   {u"cell"_s, Role::Phone},          {u"cellular"_s, Role::Phone},
        {u"number"_s, Role::Phone},         {u"pager"_s, Role::Phone},         {u"pagernumber"_s, Role::Phone},
        {u"faxnumber"_s, Role::Phone},      {u"email"_s, Role::Email},         {u"emailaddress"_s, Role::Email},
        {u"mail"_s, Role::Email},           {u"mailaddress"_s, Role::Email},   {u"web"_s, Role::Web},
        {u"webpage"_s, Role::Web},          {u"website"_s, Role::Web},         {u"url"_s, Role::Web},
        {u"homepage"_s, Role::Web},         {u"webaddress"_s, Role::Web},
    };
    if (n == u"page"_s && group == u"home"_s) {
        col.role = Role::Web; // "Home Page"
        return col;
    }
    Role role = roles.value(n, Role::Unknown);
    if (role == Role::Unknown && (n.endsWith(u"phone"_s) || n.endsWith(u"fax"_s)))
        role = Role::Phone;
    if (role == Role::Street && trailing >= 2)
        role = Role::ExtraLine;
    col.role = role;
    return col;
}

QChar guessSeparator(const QString& text)
{
    // Counted on the header line, outside quotes.
    int comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\r' || c == u'\n'))
            break;
        else if (!quoted && c == u',')
            ++comma;
        else if (!quoted && c == u';')
            ++semicolon;
        else if (!quoted && c == u'\t')
            ++tab;
    }
    if (semicolon > comma && semicolon >= tab)
        return u';';
    if (tab > comma && tab > semicolon)
        return u'\t';
    return u',';
}

// Google writes several values into one cell, joined by " ::: ".
QStringList cellValues(const QString& cell)
{
    if (!cell.contains(u" ::: "_s))
        return {cell};
    return cell.split(u" ::: "_s);
}

} // namespace

ParsedContacts parseContactsCsv(QByteArrayView bytes)
{
    ParsedContacts result;
    const QString text = decodeFile(bytes);
    const CsvTable table = readCsv(text, guessSeparator(text));
    if (!table.ok()) {
        result.error = table.error;
        return result;
    }
    if (table.rows.isEmpty()) {
        result.error = u"The file is empty: a CSV file of contacts starts with a header row naming its columns."_s;
        return result;
    }
    const CsvRow& header = table.rows.first();
    QList<Column> columns;
    bool known = false;
    bool hasAreaCode = false;
    for (const QString& title : header.fields) {
        columns.append(classify(title.trimmed()));
        known = known || (columns.last().role != Role::Unknown && columns.last().role != Role::Ignored);
        hasAreaCode = hasAreaCode || columns.last().role == Role::AreaCode;
    }
    if (!known) {
        result.error = u"Line %1: the header row names no column Zarn knows (such as First Name, Last Name, E-mail or Phone)."_s
                           .arg(header.line);
        return result;
    }
    const qsizetype width = columns.size();
    for (qsizetype r = 1; r < table.rows.size(); ++r) {
        const CsvRow& row = table.rows.at(r);
        if (row.fields.size() < width) {
            result.contacts.clear();
            result.error = u"Line %1: the row has %2 fields, but the header row names %3 columns."_s.arg(row.line)
                               .arg(row.fields.size()).arg(width);
            return result;
        }
        for (qsizetype k = width; k < row.fields.size(); ++k) {
            if (!row.fields.at(k).isEmpty()) {
                result.contacts.clear();
                result.error = u"Line %1: the row has %2 fields, but the header row names only %3 columns."_s
                                   .arg(row.line).arg(row.fields.size()).arg(width);
                return result;
            }
        }
        ContactLosses losses;
        QString first, middle, last, full, area, phone, email, web;
        bool havePhone = false, haveEmail = false, haveWeb = false;
        // The address: the first group that holds anything.
        QString addressGroup;
        bool haveAddress = false;
        QStringList street, extra, pobox;
        QString city, state, zip;
        for (qsizetype k = 0; k < width; ++k) {
            const QString& cell = row.fields.at(k);
            if (cell.isEmpty())
                continue;
            const Column& col = columns.at(k);
            const QStringList values = cellValues(cell);
            const QString& value = values.first();
            auto single = [&](QString& target, bool& have, const QString& loss) {
                for (const QString& v : values) {
                    if (v.isEmpty())
                        continue;
                    if (have) {
                        losses.note(loss);
                        continue;
                    }
                    have = true;
                    target = v;
                }
            };
            if (isAddressRole(col.role)) {
                if (!haveAddress) {
                    haveAddress = true;
                    addressGroup = col.group;
                } else if (col.group != addressGroup) {
                    losses.note(ContactLoss::kSecondAddress);
                    continue;
                }
            }
            switch (col.role) {
            case Role::First: first = value; break;
            case Role::Middle: middle = value; break;
            case Role::Last: last = value; break;
            case Role::Full: full = value; break;
            case Role::Street: street.append(value); break;
            case Role::ExtraLine: extra.append(value); break;
            case Role::PoBox: pobox.append(value); break;
            case Role::City: city = value; break;
            case Role::State: state = value; break;
            case Role::Zip: zip = value; break;
            case Role::Country: losses.note(ContactLoss::kCountry); break;
            case Role::AreaCode: area = value; break;
            case Role::Phone: single(phone, havePhone, ContactLoss::kSecondPhone); break;
            case Role::Email: single(email, haveEmail, ContactLoss::kSecondEmail); break;
            case Role::Web: single(web, haveWeb, ContactLoss::kSecondWeb); break;
            case Role::Ignored: break;
            case Role::Unknown:
                losses.note(u"a value under \"%1\"; it was not kept"_s.arg(col.title));
                break;
            }
        }
        Contact c;
        ContactName name = nameFromParts(first, middle, last);
        if (name.first.isEmpty() && name.last.isEmpty() && !full.isEmpty())
            name = ContactName::split(full);
        c.firstName = name.first;
        c.lastName = name.last;
        c.street = (street + extra + pobox).join(u", "_s);
        c.city = city;
        c.state = state;
        c.zipCode = zip;
        if (hasAreaCode) {
            c.areaCode = area;
            c.phoneNum = phone;
        } else {
            splitPhone(phone, nullptr, c.areaCode, c.phoneNum);
        }
        c.email = email;
        c.webSite = web;
        const bool named = finishContact(c, losses);
        losses.addTo(result.losses);
        if (!named) {
            ++result.skipped;
            result.losses.add(u"%1 row had no name; it was not imported"_s,
                              u"%1 rows had no name; they were not imported"_s);
            continue;
        }
        result.contacts.append({std::move(c), row.line});
    }
    return result;
}

} // namespace zarn
