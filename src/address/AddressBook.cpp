#include "address/AddressBook.h"

#include "app/Cipher.h"
#include "platform/Ansi.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Field positions in a stored contact.
enum FieldIndex {
    FirstName, LastName, Street, City, State, ZipCode, AreaCode, PhoneNum, Email, WebSite
};

// A record as the scan hands it over: views of its ten stored fields.
using Fields = const FieldView*;

QByteArrayView text(Fields r, int i)
{
    return r[i].text;
}

QString decrypted(Fields r, int i)
{
    return DecryptField(text(r, i));
}

QString plain(Fields r, int i)
{
    return fromAnsi(text(r, i));
}

// An enciphered field is its key character and one character per plain
// character, so its deciphered text is empty when it holds one byte or none.
bool cipheredEmpty(Fields r, int i)
{
    return text(r, i).size() <= 1;
}

// Compares a stored field with a plain text. The deciphered text has one
// character per stored byte after the key, so texts of another length are
// passed over without deciphering them.
bool cipheredEquals(Fields r, int i, const QString& plainText)
{
    const qsizetype plainLength = qMax<qsizetype>(0, text(r, i).size() - 1);
    return plainLength == plainText.size() && decrypted(r, i) == plainText;
}

bool isMarker(Fields r)
{
    return text(r, FirstName) == QByteArrayView(kDummy);
}

bool hasName(Fields r, const ContactName& name)
{
    return !isMarker(r) && cipheredEquals(r, FirstName, name.first)
           && cipheredEquals(r, LastName, name.last);
}

Record makeRecord(const Contact& c)
{
    // Field by field, so the fold warning comes at most once per field.
    const auto ciphered = [](const QString& t) { return Field::quotedText(EncryptField(t)); };
    const auto asTyped = [](const QString& t) { return Field::quotedText(toAnsi(t)); };
    Record r;
    r.reserve(AddressBook::kFieldCount);
    r << ciphered(c.firstName) << ciphered(c.lastName) << ciphered(c.street)
      << ciphered(c.city) << ciphered(c.state) << ciphered(c.zipCode)
      << asTyped(c.areaCode) << asTyped(c.phoneNum) << ciphered(c.email)
      << ciphered(c.webSite);
    return r;
}

} // namespace

QString sortKeyLetter(SortKey key)
{
    switch (key) {
    case SortKey::FirstName: return u"F"_s;
    case SortKey::LastName: return u"L"_s;
    case SortKey::Street: return u"S"_s;
    case SortKey::Phone: return u"P"_s;
    case SortKey::Email: return u"E"_s;
    }
    return QString();
}

ContactName ContactName::split(const QString& name)
{
    const qsizetype blank = name.indexOf(u' ');
    if (blank < 0)
        return {name, QString()};
    return {name.left(blank), name.mid(blank + 1)};
}

AddressBook::AddressBook(QString dataPath, QString tempPath)
    : m_dataPath(std::move(dataPath))
    , m_tempPath(std::move(tempPath))
{
}

Record AddressBook::placeholder()
{
    return Record(kFieldCount, Field::quotedText(QByteArray(kDummy)));
}

QList<ContactItem> AddressBook::items(SortKey key) const
{
    QList<ContactItem> out;
    // Only the fields the key needs are deciphered; nothing else is copied.
    (void)scanRecords(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (isMarker(r))
            return;
        switch (key) {
        case SortKey::FirstName:
            out.append({decrypted(r, FirstName) + u' ' + decrypted(r, LastName), i});
            break;
        case SortKey::LastName:
            out.append({decrypted(r, LastName) + u", "_s + decrypted(r, FirstName), i});
            break;
        case SortKey::Street:
            if (!cipheredEmpty(r, Street))
                out.append({decrypted(r, Street), i});
            break;
        case SortKey::Phone:
            if (!text(r, PhoneNum).isEmpty())
                out.append({plain(r, AreaCode) + u'-' + plain(r, PhoneNum), i});
            break;
        case SortKey::Email:
            if (!cipheredEmpty(r, Email))
                out.append({decrypted(r, Email), i});
            break;
        }
    });
    return out;
}

std::optional<Contact> AddressBook::contactAt(qsizetype record) const
{
    std::optional<Contact> found;
    (void)scanRecords(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (i != record || isMarker(r))
            return;
        found = Contact{decrypted(r, FirstName), decrypted(r, LastName), decrypted(r, Street),
                        decrypted(r, City),      decrypted(r, State),    decrypted(r, ZipCode),
                        plain(r, AreaCode),      plain(r, PhoneNum),     decrypted(r, Email),
                        decrypted(r, WebSite)};
    });
    return found;
}

Status AddressBook::save(const Contact& contact) const
{
    const ContactName name{contact.firstName, contact.lastName};
    // One pass finds the contacts with this name; the others are kept as
    // records that share the file's bytes, ready to be written back as read.
    QByteArray bytes;
    QList<Record> records;
    bool exists = false;
    bool keepsPlaceholder = false;
    const ReadResult scan = scanRecords(m_dataPath, kFieldCount, [&](qsizetype, const FieldView* r) {
        keepsPlaceholder = keepsPlaceholder || isMarker(r);
        const bool same = hasName(r, name);
        exists = exists || same;
        // An empty record stands for a contact to be replaced.
        records.append(same ? Record() : sharedRecord(r, kFieldCount));
    }, &bytes);
    if (!scan.ok())
        return Status::failure(scan.error);
    const Record record = makeRecord(contact);
    // A plain append serves only a sound file (or a missing or empty one,
    // which gets its placeholder first); anything else is rewritten whole,
    // so damaged lines go and the placeholder comes back.
    if (!exists && scan.damagedLines == 0 && (keepsPlaceholder || records.isEmpty())) {
        const Record marker = placeholder();
        return appendRecord(m_dataPath, record, &marker);
    }
    for (Record& r : records)
        if (r.isEmpty())
            r = record;
    if (!exists)
        records.append(record);
    if (!keepsPlaceholder)
        records.prepend(placeholder());
    return rewriteRecords(m_dataPath, m_tempPath, records);
}

Status AddressBook::remove(const ContactName& name) const
{
    QByteArray bytes;
    QList<Record> kept;
    bool keepsPlaceholder = false;
    const ReadResult scan = scanRecords(m_dataPath, kFieldCount, [&](qsizetype, const FieldView* r) {
        keepsPlaceholder = keepsPlaceholder || isMarker(r);
        if (!hasName(r, name))
            kept.append(sharedRecord(r, kFieldCount));
    }, &bytes);
    if (!scan.ok())
        return Status::failure(scan.error);
    if (!keepsPlaceholder)
        kept.prepend(placeholder());
    return rewriteRecords(m_dataPath, m_tempPath, kept);
}

} // namespace zarn
