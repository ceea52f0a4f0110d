/*
 * Reads CSV text into rows of fields, writes rows back with quoting, and turns a table of contacts
 * from other programs into Zarn contacts. On import the bytes are decoded, the separator is
 * guessed from the header line, and readCsv() splits the text into rows. columnsOf() then gives
 * each header title a role, overridden by the user's choice by column index. Each later row is
 * read cell by cell into Zarn's ten fields, noting what is not kept, and finishContact() makes it
 * storable. On export, appendCsvRow() writes UTF-8 bytes by the same quoting rule as csvRow(),
 * after a byte-order mark and the header.
 */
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
    // `line` counts the text's lines, including those inside quoted fields, so each row and each
    // error names the line it begins on.
    qsizetype i = 0;
    int line = 1;
    while (i < n) {
        CsvRow row;
        row.line = line;
        bool rowDone = false;
        while (!rowDone) {
            QString field;
            // A field is quoted only when its first character is a quote; a quote later in an
            // unquoted field stays part of its text.
            if (i < n && s[i] == u'"') {
                const int quoteLine = line;
                ++i;
                for (;;) {
                    // An unclosed quote drops every row already read, so the caller gets an error
                    // or rows, never both.
                    if (i >= n) {
                        table.rows.clear();
                        table.error = u"Line %1: the quoted field that begins here is never closed."_s.arg(quoteLine);
                        return table;
                    }
                    const QChar c = s[i];
                    if (c == u'"') {
                        // A doubled quote inside a quoted field gives one quote: "a""b" reads as
                        // a"b.
                        if (i + 1 < n && s[i + 1] == u'"') {
                            field += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // CR LF counts as one line, at the LF; a lone CR counts as one too. The line
                    // break itself is kept in the field.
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
                // An unquoted field runs to the separator or a line end, with its blanks kept.
                const qsizetype start = i;
                while (i < n && s[i] != separator && s[i] != u'\r' && s[i] != u'\n')
                    ++i;
                field = text.mid(start, i - start);
            }
            row.fields.append(field);
            // A separator always starts another field, so "a," ends in an empty field.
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
        // A line holding only "" is dropped the same way, since it too reads as one empty field.
        if (row.fields.size() == 1 && row.fields.first().isEmpty())
            continue; // a blank line
        table.rows.append(std::move(row));
    }
    return table;
}

// Always comma-separated and ending in CR LF. A field is quoted, with its quotes doubled, when it
// holds a comma, quote or line break or has a blank at either end: " x" is written as "" x"".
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
    // The titles follow the stored field order that appendCsvRow() writes the values in.
    return {u"First Name"_s, u"Last Name"_s, u"Street"_s,  u"City"_s,   u"State"_s,
            u"Postal Code"_s, u"Area Code"_s, u"Phone"_s, u"E-mail"_s, u"Web Page"_s};
}

namespace {

// A blank of any kind (as QChar::isSpace() tells) begins or ends `text`.
bool blankAtEnds(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    // Fast path: when both end bytes are 7-bit, the blanks are space and tab through CR. A byte of
    // 0x80 or above may begin or end a multi-byte blank, so such text is decoded and checked as
    // QChar text.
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
    // Each field is at most twice its bytes plus two quotes and a comma; the 2 is the CR LF. A
    // field of two quote bytes is written as six quotes: 2*2+3 with its comma.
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
        // The same set of characters as csvRow() checks. Bytes of multi-byte UTF-8 are never these
        // 7-bit values, so testing bytes finds the same fields.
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
    // Gives back the unused room reserved above.
    out.truncate(d - out.constData());
}

} // namespace

QByteArray formatContactsCsv(const QList<Contact>& contacts)
{
    // A UTF-8 byte-order mark, then the header row.
    QByteArray out = "\xEF\xBB\xBF" + csvRow(zarnCsvHeader()).toUtf8();
    out.reserve(out.size() + contacts.size() * 120);
    QByteArray scratch;
    // One scratch serves every contact. Its views are used up by appendCsvRow() before the next
    // of() call refills it.
    for (const Contact& c : contacts)
        appendCsvRow(out, ContactUtf8::of(c, scratch));
    return out;
}

// `records` holds `count` records of AddressBook::kFieldCount field views each. With `header`
// false only the rows are written, with no byte-order mark.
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

// Counts each candidate on the first line only, toggling on every quote so separators inside
// quotes are not counted. Ties go to the comma, then the semicolon. "a;b;c" has 2 semicolons and 0
// commas, so ';'. "a,b;c" ties 1 to 1, so ','. A tab wins only with more than each of the others.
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
    // The joiner must match exactly, blanks included; any other cell is one value.
    if (!cell.contains(u" ::: "_s))
        return {cell};
    return cell.split(u" ::: "_s);
}

// What a row held beyond Zarn's fields, worded for "N contacts had ...".
const QString kFaxLoss = u"a fax number; it was not kept"_s;
const QString kGroupsLoss = u"a group membership; it was not kept"_s;

// One column of the file, as the user's choice (if any) makes it.
struct Column
{
    // Its title's classification, changed to the user's role when one was chosen.
    CsvColumn c;
    bool chosen = false;      // the user chose its field: no address group applies
    qsizetype typeColumn = -1; // Google's "Phone 1 - Type" beside "Phone 1 - Value"
};

bool isAddressRole(CsvRole r)
{
    return r == CsvRole::Street || r == CsvRole::ExtraLine || r == CsvRole::PoBox || r == CsvRole::City
           || r == CsvRole::State || r == CsvRole::Zip || r == CsvRole::Country;
}

// A column some value of which goes into (or is known to stay out of) one
// of Zarn's fields.
bool isKnownRole(CsvRole r)
{
    return r != CsvRole::Unknown && r != CsvRole::Ignored && r != CsvRole::Groups;
}

QList<Column> columnsOf(const QStringList& titles, const CsvMapping& mapping)
{
    // Normalized title to column index. When two titles normalize alike, the later column's index
    // is the one kept.
    QHash<QString, qsizetype> byName;
    for (qsizetype k = 0; k < titles.size(); ++k)
        byName.insert(normalizedCsvTitle(titles.at(k)), k);
    QList<Column> columns;
    columns.reserve(titles.size());
    for (qsizetype k = 0; k < titles.size(); ++k) {
        Column col;
        col.c = classifyCsvColumn(titles.at(k).trimmed());
        const CsvField field = mapping.value(k, CsvField::Auto);
        // A chosen field sets the role outright and clears filler and group. Such a column then
        // takes part in neither the address-group rule nor the filler checks.
        if (field != CsvField::Auto) {
            col.c.role = csvRoleOf(field);
            col.c.filler = CsvFiller::None;
            col.c.group.clear();
            col.chosen = true;
        }
        // Google tells a fax from a phone by the type beside the number.
        const QString n = normalizedCsvTitle(titles.at(k));
        // For a title whose normalized form ends in "value", the type column is looked up by that
        // base plus "type", then plus "label"; -1 when neither exists.
        if (col.c.role == CsvRole::Phone && !col.chosen && n.endsWith(u"value"_s)) {
            const QString base = n.chopped(5);
            col.typeColumn = byName.value(base + u"type"_s, byName.value(base + u"label"_s, -1));
        }
        columns.append(std::move(col));
    }
    return columns;
}

// Outlook writes "Private: False" and the like into every row; such a value
// says nothing about the contact.
bool isFiller(CsvFiller filler, const QString& cell)
{
    // Compared trimmed and lowercased, so "FALSE " counts as filler.
    const QString v = cell.trimmed().toLower();
    switch (filler) {
    case CsvFiller::Flag: {
        static const QStringList no{u"false"_s, u"falsch"_s, u"aus"_s, u"faux"_s, u"falso"_s, u"no"_s, u"nein"_s, u"non"_s};
        return no.contains(v);
    }
    case CsvFiller::Gender: {
        static const QStringList unspecified{u"unspecified"_s,   u"nicht angegeben"_s, u"keine angabe"_s,
                                             u"non spécifié"_s,  u"non spécifiée"_s,   u"non précisé"_s,
                                             u"sin especificar"_s, u"no especificado"_s};
        return unspecified.contains(v);
    }
    case CsvFiller::Level:
        return v == u"normal"_s || v == u"normale"_s;
    case CsvFiller::Date: {
        // A date of zeros alone, such as 0/0/00 or 00.00.0000.
        static const QRegularExpression zeros(u"^0+([./-]0+)+$"_s);
        return zeros.match(v).hasMatch();
    }
    // Initials are compared with the row's name once all of its cells are read.
    case CsvFiller::Initials: // checked against the row's name
    case CsvFiller::None:
        break;
    }
    return false;
}

// Outlook's initials are made from the name: "J.S." for John Smith, of
// every word of it or of the first word of each name.
bool areInitialsOf(const QString& initials, const QStringList& names)
{
    // Only letters count, uppercased: "J.S." gives "JS".
    QString letters;
    for (QChar c : initials)
        if (c.isLetter())
            letters += c.toUpper();
    if (letters.isEmpty())
        return false;
    QString ofNames, ofWords;
    for (const QString& name : names) {
        const QStringList words = name.split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        // With first name "Mary Ann" and last name "Smith", ofNames is "MS" and ofWords is "MAS".
        // Either matches.
        ofNames += words.first().front().toUpper();
        for (const QString& w : words)
            ofWords += w.front().toUpper();
    }
    return letters == ofNames || letters == ofWords;
}

// A group membership beyond the one Google gives every contact.
bool hasOwnGroup(const QStringList& values)
{
    for (const QString& v : values) {
        const QString g = v.trimmed();
        // The "* myContacts" membership, in any letter case, is not counted as the contact's own
        // group.
        if (!g.isEmpty() && g.compare(u"* myContacts"_s, Qt::CaseInsensitive) != 0)
            return true;
    }
    return false;
}

// The rows of a CSV file, or why it cannot be read.
CsvTable readContactsTable(QByteArrayView bytes)
{
    const QString text = decodeFile(bytes);
    CsvTable table = readCsv(text, guessSeparator(text));
    // A file of blank lines alone also lands here, since readCsv() drops blank lines.
    if (table.ok() && table.rows.isEmpty())
        table.error = u"The file is empty: a CSV file of contacts starts with a header row naming its columns."_s;
    return table;
}

QString noKnownColumn(int line)
{
    return u"Line %1: the header row names no column Zarn knows (such as First Name, Last Name, E-mail or Phone)."_s.arg(line);
}

} // namespace

// Unlike parseContactsCsv(), applies no mapping and is not refused when no title is known. `known`
// reports that instead.
CsvHeader readCsvHeader(QByteArrayView bytes)
{
    CsvHeader header;
    const CsvTable table = readContactsTable(bytes);
    if (!table.ok()) {
        header.error = table.error;
        return header;
    }
    // The table has at least one row here, since readContactsTable() errors on an empty one.
    header.titles = table.rows.first().fields;
    header.line = table.rows.first().line;
    if (table.rows.size() > 1)
        header.firstRow = table.rows.at(1).fields.mid(0, header.titles.size());
    while (header.firstRow.size() < header.titles.size())
        header.firstRow.append(QString());
    for (const QString& title : std::as_const(header.titles))
        header.known = header.known || isKnownRole(classifyCsvColumn(title.trimmed()).role);
    return header;
}

ParsedContacts parseContactsCsv(QByteArrayView bytes)
{
    return parseContactsCsv(bytes, CsvMapping());
}

// The first row is the header; each later row gives at most one contact.
ParsedContacts parseContactsCsv(QByteArrayView bytes, const CsvMapping& mapping)
{
    ParsedContacts result;
    const CsvTable table = readContactsTable(bytes);
    if (!table.ok()) {
        result.error = table.error;
        return result;
    }
    const CsvRow& header = table.rows.first();
    const QList<Column> columns = columnsOf(header.fields, mapping);
    bool known = false;
    bool hasAreaCode = false;
    // Both are judged after the user's mapping, so a chosen Area Code column also keeps phones
    // from being split below.
    for (const Column& col : columns) {
        known = known || isKnownRole(col.c.role);
        hasAreaCode = hasAreaCode || col.c.role == CsvRole::AreaCode;
    }
    if (!known) {
        result.error = noKnownColumn(header.line);
        return result;
    }
    const qsizetype width = columns.size();
    for (qsizetype r = 1; r < table.rows.size(); ++r) {
        const CsvRow& row = table.rows.at(r);
        // A short row refuses the whole file. A longer row is taken only when its extra fields are
        // empty, as a trailing separator leaves them.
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
        // The first address cell that holds text fixes the row's address group. A cell of another
        // group is noted as a second address and skipped.
        bool haveAddress = false;
        QStringList street, extra, pobox;
        QString city, state, zip;
        QList<qsizetype> initialsColumns; // checked once the name is known
        for (qsizetype k = 0; k < width; ++k) {
            const QString& cell = row.fields.at(k);
            if (cell.isEmpty())
                continue;
            const Column& col = columns.at(k);
            CsvRole role = col.c.role;
            // A phone whose type cell contains "fax", in any letter case, is treated as a fax.
            if (col.typeColumn >= 0 && row.fields.at(col.typeColumn).contains(u"fax"_s, Qt::CaseInsensitive))
                role = CsvRole::Fax;
            const QStringList values = cellValues(cell);
            const QString& value = values.first();
            // Takes the first non-empty value across all of this role's cells and values; each
            // further one is noted as a loss instead of kept.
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
            if (isAddressRole(role) && !col.chosen) {
                if (!haveAddress) {
                    haveAddress = true;
                    addressGroup = col.c.group;
                } else if (col.c.group != addressGroup) {
                    losses.note(ContactLoss::kSecondAddress);
                    continue;
                }
            }
            switch (role) {
            // For these roles only the cell's first value is used, and a later column of the same
            // role replaces an earlier one.
            case CsvRole::First: first = value; break;
            case CsvRole::Middle: middle = value; break;
            case CsvRole::Last: last = value; break;
            case CsvRole::Full: full = value; break;
            // Street, extra lines and PO boxes gather every column; they are joined below.
            case CsvRole::Street: street.append(value); break;
            case CsvRole::ExtraLine: extra.append(value); break;
            case CsvRole::PoBox: pobox.append(value); break;
            case CsvRole::City: city = value; break;
            case CsvRole::State: state = value; break;
            case CsvRole::Zip: zip = value; break;
            case CsvRole::Country: losses.note(ContactLoss::kCountry); break;
            case CsvRole::AreaCode: area = value; break;
            case CsvRole::Phone: single(phone, havePhone, ContactLoss::kSecondPhone); break;
            case CsvRole::Fax: losses.note(kFaxLoss); break;
            case CsvRole::Email: single(email, haveEmail, ContactLoss::kSecondEmail); break;
            case CsvRole::Web: single(web, haveWeb, ContactLoss::kSecondWeb); break;
            case CsvRole::Groups:
                if (hasOwnGroup(values))
                    losses.note(kGroupsLoss);
                break;
            case CsvRole::Ignored: break;
            // An unknown column's value is noted by its title unless it is the filler its column
            // is known to carry.
            case CsvRole::Unknown:
                if (col.c.filler == CsvFiller::Initials)
                    initialsColumns.append(k);
                else if (!isFiller(col.c.filler, cell))
                    losses.note(u"a value under \"%1\"; it was not kept"_s.arg(col.c.title));
                break;
            }
        }
        // Each initials cell that does not match the name is noted like any unknown value.
        for (const qsizetype k : std::as_const(initialsColumns))
            if (!areInitialsOf(row.fields.at(k), {first, middle, last}))
                losses.note(u"a value under \"%1\"; it was not kept"_s.arg(columns.at(k).c.title));
        Contact c;
        ContactName name = nameFromParts(first, middle, last);
        // The full name is used only when no name part gave anything.
        if (name.first.isEmpty() && name.last.isEmpty() && !full.isEmpty())
            name = ContactName::split(full);
        c.firstName = name.first;
        c.lastName = name.last;
        // Joined street lines first, then extra lines, then PO boxes: "1 Main St" and "Apt 2"
        // become "1 Main St, Apt 2".
        c.street = (street + extra + pobox).join(u", "_s);
        c.city = city;
        c.state = state;
        c.zipCode = zip;
        // With an area code column the phone is kept as given; without one, a leading "(555)" is
        // split off as the area code.
        if (hasAreaCode) {
            c.areaCode = area;
            c.phoneNum = phone;
        } else {
            splitPhone(phone, nullptr, c.areaCode, c.phoneNum);
        }
        c.email = email;
        c.webSite = web;
        const bool named = finishContact(c, losses);
        // Losses are counted before the name check, so a row that is skipped still reports what it
        // held.
        losses.addTo(result.losses);
        if (!named) {
            ++result.skipped;
            // Gives the singular and plural wordings for one and for several skipped rows.
            result.losses.add(u"%1 row had no name; it was not imported"_s,
                              u"%1 rows had no name; they were not imported"_s);
            continue;
        }
        // Kept with its row's first line, for reports that name a contact by its line.
        result.contacts.append({std::move(c), row.line});
    }
    return result;
}

} // namespace zarn
