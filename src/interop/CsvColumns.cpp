/*
 * Sorts the column titles of a contacts CSV file into roles and keeps track of which CSV column
 * goes into which field of Zarn. classifyCsvColumn first translates a title to its English Outlook
 * form when englishOutlookTitle knows one. classifyEnglish then normalizes the title, strips the
 * suffixes, numbers and group prefixes, and looks up what remains in a table. The fieldInfos table
 * links each choosable field to its command word, its shown name and its role, and every lookup
 * scans it in order. A mapping holds one CsvField per column: it is stored as "k=word" text, and
 * --map pairs are parsed first and then resolved against a header row.
 */
#include "interop/CsvColumns.h"

#include <QCryptographicHash>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

// Keeps only letters and digits and lowercases them, so "E-mail 2 Address" becomes
// "email2address"; titles that differ only in case, spaces or punctuation compare equal, and a
// title with no letter or digit gives an empty string.
QString normalizedCsvTitle(const QString& title)
{
    QString n;
    n.reserve(title.size());
    for (QChar c : title)
        if (c.isLetterOrNumber())
            n += c.toLower();
    return n;
}

namespace {

// The column that Outlook fills in every row, by its English name.
CsvFiller fillerOf(const QString& n)
{
    // Takes an already normalized title and matches whole words only, so "private" is a Flag but
    // "privatephone" is not.
    if (n == u"private"_s)
        return CsvFiller::Flag;
    if (n == u"gender"_s)
        return CsvFiller::Gender;
    if (n == u"priority"_s || n == u"sensitivity"_s)
        return CsvFiller::Level;
    if (n == u"birthday"_s || n == u"anniversary"_s)
        return CsvFiller::Date;
    if (n == u"initials"_s)
        return CsvFiller::Initials;
    return CsvFiller::None;
}

// The rules for a title in English (or in no language at all): "First
// Name", "Given Name", "Home Street", "Business City", "Address 1 - Postal
// Code", "E-mail 2 Address", "Phone 1 - Value", ...
CsvColumn classifyEnglish(const QString& title)
{
    CsvColumn col;
    QString n = normalizedCsvTitle(title);
    // Set before any early return, so every title gets its filler, even a Groups or Ignored one.
    col.filler = fillerOf(n);
    if (n == u"groupmembership"_s || n == u"labels"_s) {
        col.role = CsvRole::Groups;
        return col;
    }
    // Columns that describe another column (its type, its label or a formatted copy) and e-mail
    // display names hold nothing to keep; "Phone 1 - Type" becomes "phone1type" and ends here.
    if (n.endsWith(u"type"_s) || n.endsWith(u"label"_s) || n.endsWith(u"formatted"_s)
        || (n.endsWith(u"displayname"_s) && n.startsWith(u"email"_s))) {
        col.role = CsvRole::Ignored;
        return col;
    }
    // "Phone 1 - Value" becomes "phone1value" and then "phone1", so the number is handled below
    // like any other.
    if (n.endsWith(u"value"_s))
        n.chop(5);
    // A number at the end numbers the lines of one address ("Address
    // Line 2", "Home Address 2") or the values of one kind ("Phone 2").
    int trailing = 0;
    {
        // "addressline2" leaves n as "addressline" with trailing 2; with no digits, mid() is empty
        // and toInt() gives 0.
        qsizetype d = n.size();
        while (d > 0 && n.at(d - 1).isDigit())
            --d;
        trailing = n.mid(d).toInt();
        n.truncate(d);
    }
    // Only the first prefix that matches is taken, and only when something is left after it, so a
    // bare "home" or "private" keeps its whole name.
    static const QStringList prefixes{u"home"_s,      u"business"_s, u"work"_s,    u"other"_s,  u"primary"_s,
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
    // Drops the digits still inside the name, e.g. "email2address" becomes "emailaddress", so that
    // the table needs no numbered keys.
    n.remove(QRegularExpression(u"[0-9]"_s));
    col.group = group;

    // Keys are normalized titles after the type suffix, trailing number, group prefix and inner
    // digits are gone.
    static const QHash<QString, CsvRole> roles{
        {u"firstname"_s, CsvRole::First},         {u"givenname"_s, CsvRole::First},
        {u"first"_s, CsvRole::First},             {u"given"_s, CsvRole::First},
        {u"forename"_s, CsvRole::First},          {u"middlename"_s, CsvRole::Middle},
        {u"additionalname"_s, CsvRole::Middle},   {u"additionalnames"_s, CsvRole::Middle},
        {u"middle"_s, CsvRole::Middle},           {u"lastname"_s, CsvRole::Last},
        {u"familyname"_s, CsvRole::Last},         {u"surname"_s, CsvRole::Last},
        {u"last"_s, CsvRole::Last},               {u"family"_s, CsvRole::Last},
        {u"name"_s, CsvRole::Full},               {u"fullname"_s, CsvRole::Full},
        {u"displayname"_s, CsvRole::Full},        {u"formattedname"_s, CsvRole::Full},
        {u"street"_s, CsvRole::Street},           {u"streetaddress"_s, CsvRole::Street},
        {u"address"_s, CsvRole::Street},          {u"addressline"_s, CsvRole::Street},
        {u"addr"_s, CsvRole::Street},             {u"extendedaddress"_s, CsvRole::ExtraLine},
        {u"pobox"_s, CsvRole::PoBox},             {u"postofficebox"_s, CsvRole::PoBox},
        {u"city"_s, CsvRole::City},               {u"locality"_s, CsvRole::City},
        {u"town"_s, CsvRole::City},               {u"state"_s, CsvRole::State},
        {u"region"_s, CsvRole::State},            {u"province"_s, CsvRole::State},
        {u"stateprovince"_s, CsvRole::State},     {u"stateorprovince"_s, CsvRole::State},
        {u"stateregion"_s, CsvRole::State},       {u"postalcode"_s, CsvRole::Zip},
        {u"zip"_s, CsvRole::Zip},                 {u"zipcode"_s, CsvRole::Zip},
        {u"postcode"_s, CsvRole::Zip},            {u"zippostalcode"_s, CsvRole::Zip},
        {u"zippostal"_s, CsvRole::Zip},           {u"country"_s, CsvRole::Country},
        {u"countryregion"_s, CsvRole::Country},   {u"countryname"_s, CsvRole::Country},
        {u"countrycode"_s, CsvRole::Country},     {u"areacode"_s, CsvRole::AreaCode},
        {u"phone"_s, CsvRole::Phone},             {u"telephone"_s, CsvRole::Phone},
        {u"phonenumber"_s, CsvRole::Phone},       {u"tel"_s, CsvRole::Phone},
        {u"mobile"_s, CsvRole::Phone},            {u"mobilenumber"_s, CsvRole::Phone},
        {u"cell"_s, CsvRole::Phone},              {u"cellular"_s, CsvRole::Phone},
        {u"number"_s, CsvRole::Phone},            {u"pager"_s, CsvRole::Phone},
        {u"pagernumber"_s, CsvRole::Phone},       {u"faxnumber"_s, CsvRole::Fax},
        {u"email"_s, CsvRole::Email},             {u"emailaddress"_s, CsvRole::Email},
        {u"mail"_s, CsvRole::Email},              {u"mailaddress"_s, CsvRole::Email},
        {u"web"_s, CsvRole::Web},                 {u"webpage"_s, CsvRole::Web},
        {u"website"_s, CsvRole::Web},             {u"url"_s, CsvRole::Web},
        {u"homepage"_s, CsvRole::Web},            {u"webaddress"_s, CsvRole::Web},
    };
    // "Home Page" normalizes to "homepage", the prefix rule turns that into group "home" and name
    // "page", and the table has no "page", so it is caught here.
    if (n == u"page"_s && group == u"home"_s) {
        col.role = CsvRole::Web; // "Home Page"
        return col;
    }
    CsvRole role = roles.value(n, CsvRole::Unknown);
    // "Business Fax", "Home Fax", "Other Fax": a fax, whatever comes before.
    if (role == CsvRole::Unknown && n.endsWith(u"fax"_s))
        role = CsvRole::Fax;
    if (role == CsvRole::Unknown && n.endsWith(u"phone"_s))
        role = CsvRole::Phone;
    if (role == CsvRole::Street && trailing >= 2)
        role = CsvRole::ExtraLine;
    col.role = role;
    return col;
}

// word is the token used in mapping text and --map, name is what csvFieldName shows, and role
// links the field to the classifier.
struct FieldInfo
{
    CsvField field;
    QString word;
    QString name;
    CsvRole role;
};

const QList<FieldInfo>& fieldInfos()
{
    // This order is the order of csvChoosableFields and of the word list in errors, and it decides
    // the first match in the lookups; CsvField::Auto has no entry.
    static const QList<FieldInfo> infos{
        {CsvField::First, u"first"_s, u"first name"_s, CsvRole::First},
        {CsvField::Last, u"last"_s, u"last name"_s, CsvRole::Last},
        {CsvField::Street, u"street"_s, u"street"_s, CsvRole::Street},
        {CsvField::City, u"city"_s, u"city"_s, CsvRole::City},
        {CsvField::State, u"state"_s, u"state"_s, CsvRole::State},
        {CsvField::Zip, u"zip"_s, u"zip code"_s, CsvRole::Zip},
        {CsvField::Area, u"area"_s, u"area code"_s, CsvRole::AreaCode},
        {CsvField::Phone, u"phone"_s, u"phone number"_s, CsvRole::Phone},
        {CsvField::Email, u"email"_s, u"e-mail"_s, CsvRole::Email},
        {CsvField::Web, u"web"_s, u"web site"_s, CsvRole::Web},
        {CsvField::Skip, u"skip"_s, u"skip"_s, CsvRole::Ignored},
    };
    return infos;
}

} // namespace

CsvColumn classifyCsvColumn(const QString& title)
{
    // An empty result means there is no English form, and the title is classified as it stands.
    const QString english = englishOutlookTitle(title);
    CsvColumn col = classifyEnglish(english.isEmpty() ? title : english);
    // Keeps the title as given, not its English form.
    col.title = title;
    return col;
}

QString csvFieldWord(CsvField field)
{
    for (const FieldInfo& f : fieldInfos())
        if (f.field == field)
            return f.word;
    // Reached for Auto, so an Auto field has no word.
    return QString();
}

std::optional<CsvField> csvFieldOfWord(const QString& word)
{
    // Matches only the short words ("zip", not "zip code"), ignoring case and surrounding spaces.
    const QString w = word.trimmed().toLower();
    for (const FieldInfo& f : fieldInfos())
        if (f.word == w)
            return f.field;
    return std::nullopt;
}

QString csvFieldName(CsvField field)
{
    for (const FieldInfo& f : fieldInfos())
        if (f.field == field)
            return f.name;
    // Only Auto, which has no entry in the table, reaches this.
    return u"automatic"_s;
}

CsvRole csvRoleOf(CsvField field)
{
    for (const FieldInfo& f : fieldInfos())
        if (f.field == field)
            return f.role;
    return CsvRole::Unknown;
}

QList<CsvField> csvChoosableFields()
{
    QList<CsvField> out;
    for (const FieldInfo& f : fieldInfos())
        out.append(f.field);
    return out;
}

CsvField csvAutomaticField(const QString& title)
{
    // Ignored matches only Skip, which is excluded here, so Ignored columns, like Middle, Full or
    // Fax ones, give Auto.
    const CsvRole role = classifyCsvColumn(title).role;
    for (const FieldInfo& f : fieldInfos())
        if (f.role == role && f.field != CsvField::Skip)
            return f.field;
    return CsvField::Auto;
}

QString csvAutomaticReading(const QString& title)
{
    const CsvColumn col = classifyCsvColumn(title);
    // "Given Name" gives First and so "first name"; "Business Fax" has no field and falls through
    // to "fax, not kept".
    if (const CsvField field = csvAutomaticField(title); field != CsvField::Auto)
        return csvFieldName(field);
    switch (col.role) {
    case CsvRole::Middle: return u"middle name"_s;
    case CsvRole::Full: return u"full name"_s;
    case CsvRole::ExtraLine: return u"more of the street"_s;
    case CsvRole::PoBox: return u"post office box"_s;
    case CsvRole::Country: return u"country, not kept"_s;
    case CsvRole::Fax: return u"fax, not kept"_s;
    case CsvRole::Groups: return u"groups, not kept"_s;
    case CsvRole::Ignored: return u"nothing to keep"_s;
    default: break;
    }
    return u"not kept"_s;
}

QString csvMappingText(const CsvMapping& mapping)
{
    // Writes "2=phone,5=skip": column index and field word, with Auto columns left out.
    QStringList parts;
    for (qsizetype k = 0; k < mapping.size(); ++k)
        if (mapping.at(k) != CsvField::Auto)
            parts.append(u"%1=%2"_s.arg(k).arg(csvFieldWord(mapping.at(k))));
    return parts.join(u',');
}

CsvMapping csvMappingOfText(const QString& text, qsizetype columns)
{
    // Starts from all Auto; entries with no '=' or nothing before it, a bad index, an index
    // outside the columns or an unknown word are dropped silently, and a later entry for the same
    // index wins.
    CsvMapping mapping(columns, CsvField::Auto);
    for (const QString& entry : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(u'=');
        bool ok = false;
        const int k = entry.left(eq).toInt(&ok);
        const std::optional<CsvField> field = csvFieldOfWord(entry.mid(eq + 1));
        if (eq > 0 && ok && k >= 0 && k < columns && field)
            mapping[k] = *field;
    }
    return mapping;
}

bool isAutomaticMapping(const CsvMapping& mapping)
{
    // An empty mapping counts as automatic.
    return std::all_of(mapping.cbegin(), mapping.cend(), [](CsvField f) { return f == CsvField::Auto; });
}

// A hex SHA-256 of the normalized titles joined by newlines, so headers that differ only in case
// or punctuation share a key, while a change in order or in the number of titles changes it.
QString csvHeaderKey(const QStringList& titles)
{
    QStringList normalized;
    for (const QString& t : titles)
        normalized.append(normalizedCsvTitle(t));
    return QString::fromLatin1(
        QCryptographicHash::hash(normalized.join(u'\n').toUtf8(), QCryptographicHash::Sha256).toHex());
}

namespace {

QString fieldWordList()
{
    QStringList words;
    for (const FieldInfo& f : fieldInfos())
        words.append(f.word);
    // Gives "first, last, ..., web and skip"; relies on fieldInfos not being empty.
    const QString last = words.takeLast();
    return words.join(u", "_s) + u" and "_s + last;
}

} // namespace

CsvMapPairs parseCsvMapPairs(const QString& option)
{
    CsvMapPairs out;
    QStringList seen;
    // Splitting on commas means a title cannot hold a comma; an empty option gives one empty pair
    // and so an error.
    for (const QString& raw : option.split(u',')) {
        const QString pair = raw.trimmed();
        // The last '=' ends the title, so a title may hold one.
        const qsizetype eq = pair.lastIndexOf(u'=');
        const QString title = eq < 0 ? QString() : pair.left(eq).trimmed();
        if (title.isEmpty()) {
            // Any bad pair empties the whole result, so callers see either every pair or an error.
            out.columns.clear();
            out.error = u"--map takes COLUMN=FIELD pairs separated by commas; \"%1\" is none"_s.arg(pair);
            return out;
        }
        const QString word = pair.mid(eq + 1).trimmed();
        const std::optional<CsvField> field = csvFieldOfWord(word);
        if (!field) {
            out.columns.clear();
            out.error = u"--map: \"%1\" is no field of Zarn; the fields are %2"_s.arg(word, fieldWordList());
            return out;
        }
        // Duplicates are found by normalized title, so "First Name=first,firstname=last" is
        // refused.
        if (seen.contains(normalizedCsvTitle(title))) {
            out.columns.clear();
            out.error = u"--map names the column \"%1\" twice"_s.arg(title);
            return out;
        }
        seen.append(normalizedCsvTitle(title));
        out.columns.append({title, *field});
    }
    return out;
}

CsvMappingFor csvMappingFor(const CsvMapPairs& pairs, const QStringList& titles, const QString& fileName)
{
    CsvMappingFor out;
    out.mapping = CsvMapping(titles.size(), CsvField::Auto);
    for (const auto& [title, field] : pairs.columns) {
        QList<qsizetype> found;
        // An exact match on the trimmed title comes first; the normalized comparison is tried only
        // when none matches, and an empty normalized title never matches.
        for (qsizetype k = 0; k < titles.size(); ++k)
            if (titles.at(k).trimmed() == title)
                found.append(k);
        if (found.isEmpty()) {
            const QString n = normalizedCsvTitle(title);
            for (qsizetype k = 0; k < titles.size(); ++k)
                if (!n.isEmpty() && normalizedCsvTitle(titles.at(k)) == n)
                    found.append(k);
        }
        if (found.isEmpty()) {
            out.mapping.clear();
            out.error = u"--map names the column \"%1\", which the header row of %2 does not hold"_s.arg(title, fileName);
            return out;
        }
        // Every column that matches takes the field, and a later pair overwrites an earlier one
        // for the same column.
        for (const qsizetype k : std::as_const(found))
            out.mapping[k] = field;
    }
    return out;
}

} // namespace zarn
