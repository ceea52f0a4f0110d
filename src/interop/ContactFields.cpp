#include "interop/ContactFields.h"

#include "platform/Ansi.h"
#include "store/FieldCipher.h"
#include "store/RecordFile.h"
#include "store/TextCode.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

void ContactLosses::addTo(Losses& losses) const
{
    // A fixed order first, then the rest sorted, so reports read the same
    // for the same file.
    static const QStringList order{ContactLoss::kSecondPhone, ContactLoss::kSecondEmail,
                                   ContactLoss::kSecondAddress, ContactLoss::kSecondWeb,
                                   ContactLoss::kCountry, ContactLoss::kNameAffix,
                                   ContactLoss::kUnstorablePhone};
    for (const QString& kind : order)
        if (m_kinds.contains(kind))
            losses.addHad(u"contact"_s, u"contacts"_s, kind);
    QStringList rest;
    for (const QString& kind : m_kinds)
        if (!order.contains(kind))
            rest.append(kind);
    std::sort(rest.begin(), rest.end());
    for (const QString& kind : std::as_const(rest))
        losses.addHad(u"contact"_s, u"contacts"_s, kind);
}

QString oneLine(const QString& text)
{
    if (!std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'\r' || c == u'\n' || c == u'\t'; }))
        return text;
    QString out;
    out.reserve(text.size() + 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            out += u", "_s;
        } else if (c == u'\t') {
            out += u' ';
        } else {
            out += c;
        }
    }
    return out;
}

ContactName nameFromParts(const QString& given, const QString& additional, const QString& family)
{
    // Nothing is trimmed: a name Zarn wrote comes back exactly.
    QStringList rest;
    QString first = given;
    const qsizetype blank = first.indexOf(u' ');
    if (blank >= 0) {
        rest.append(first.mid(blank + 1));
        first.truncate(blank);
    }
    rest.append(additional);
    rest.append(family);
    rest.removeAll(QString());
    return {first, rest.join(u' ')};
}

QString combinedPhone(const QString& areaCode, const QString& phoneNum)
{
    if (areaCode.isEmpty())
        return phoneNum;
    return u'(' + areaCode + u") "_s + phoneNum;
}

void splitPhone(const QString& phone, const QString* zarnArea, QString& areaCode, QString& phoneNum)
{
    if (zarnArea) {
        const QString prefix = zarnArea->isEmpty() ? QString() : u'(' + *zarnArea + u") "_s;
        if (phone.startsWith(prefix)) {
            areaCode = *zarnArea;
            phoneNum = phone.mid(prefix.size());
            return;
        }
    }
    const QString t = phone.trimmed();
    const qsizetype close = t.indexOf(u')');
    if (t.startsWith(u'(') && close > 1 && t.indexOf(u'(', 1) < 0) {
        const QString area = t.mid(1, close - 1).trimmed();
        const QString rest = t.mid(close + 1).trimmed();
        if (!area.isEmpty() && !rest.isEmpty()) {
            areaCode = area;
            phoneNum = rest;
            return;
        }
    }
    areaCode.clear();
    phoneNum = phone;
}

bool finishContact(Contact& c, ContactLosses& losses)
{
    for (QString* field : {&c.firstName, &c.lastName, &c.street, &c.city, &c.state, &c.zipCode,
                           &c.areaCode, &c.phoneNum, &c.email, &c.webSite})
        *field = oneLine(*field);
    // The first name ends at the first blank, as the address form splits a
    // name, so the contact is found again by the name it shows.
    if (c.firstName.contains(u' ')) {
        const ContactName name = nameFromParts(c.firstName, QString(), c.lastName);
        c.firstName = name.first;
        c.lastName = name.last;
    }
    if (AddressBook::breaksPlainField(c.areaCode) || AddressBook::breaksPlainField(c.phoneNum)) {
        losses.note(ContactLoss::kUnstorablePhone);
        c.areaCode.clear();
        c.phoneNum.clear();
    }
    return !c.firstName.isEmpty() || !c.lastName.isEmpty();
}

bool sameContact(const Contact& a, const Contact& b)
{
    return a.firstName == b.firstName && a.lastName == b.lastName && a.street == b.street
           && a.city == b.city && a.state == b.state && a.zipCode == b.zipCode
           && a.areaCode == b.areaCode && a.phoneNum == b.phoneNum && a.email == b.email
           && a.webSite == b.webSite;
}

namespace {

// Appends the plain text of an enciphered field as UTF-8: a field of 7-bit
// characters straight from its bytes, any other through its text.
void appendDeciphered(QByteArray& out, QByteArrayView field)
{
    if (field.size() < 2)
        return;
    const int key = static_cast<unsigned char>(field[0]);
    const qsizetype at = out.size();
    const qsizetype n = field.size() - 1;
    out.resize(at + n);
    char* d = out.data() + at;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(field.data()) + 1;
    // Shifted without a branch (so the loop runs many bytes at once), then
    // looked at once: a code below the key, beyond 7 bits or an SO takes
    // the way of every text.
    bool unusual = false;
    for (qsizetype i = 0; i < n; ++i) {
        const int c = s[i] - key;
        d[i] = char(c);
        unusual |= (unsigned(c) >= 128u) | (c == kShiftOut);
    }
    if (unusual) {
        out.truncate(at);
        out += decipherText(field).toUtf8();
    }
}

// The same for a field stored as typed (the area code and phone number).
void appendAsTyped(QByteArray& out, QByteArrayView field)
{
    for (char c : field) {
        if (static_cast<unsigned char>(c) >= 128 || c == kShiftOut) {
            out += decodeShifts(fromAnsi(field)).toUtf8();
            return;
        }
    }
    out += field;
}

// Views of the ten texts that `scratch` holds one after the other, each
// ending where the next begins.
ContactUtf8 viewsInto(const QByteArray& scratch, const std::array<qsizetype, 11>& starts)
{
    ContactUtf8 out;
    for (size_t i = 0; i < out.fields.size(); ++i)
        out.fields[i] = QByteArrayView(scratch).sliced(starts[i], starts[i + 1] - starts[i]);
    return out;
}

// The first `fields` texts of a stored record, deciphered into `scratch`;
// the others empty.
ContactUtf8 storedFields(const FieldView* record, QByteArray& scratch, size_t fields)
{
    scratch.resize(0);
    std::array<qsizetype, 11> starts{};
    for (size_t i = 0; i < 10; ++i) {
        starts[i] = scratch.size();
        if (i >= fields)
            continue;
        if (AddressBook::isStoredAsTyped(int(i)))
            appendAsTyped(scratch, record[i].text);
        else
            appendDeciphered(scratch, record[i].text);
    }
    starts[10] = scratch.size();
    return viewsInto(scratch, starts);
}

} // namespace

ContactUtf8 ContactUtf8::of(const Contact& c, QByteArray& scratch)
{
    scratch.resize(0);
    std::array<qsizetype, 11> starts{};
    const QString* texts[] = {&c.firstName, &c.lastName, &c.street,   &c.city,  &c.state,
                              &c.zipCode,   &c.areaCode,  &c.phoneNum, &c.email, &c.webSite};
    for (size_t i = 0; i < 10; ++i) {
        starts[i] = scratch.size();
        scratch += texts[i]->toUtf8();
    }
    starts[10] = scratch.size();
    return viewsInto(scratch, starts);
}

ContactUtf8 ContactUtf8::ofStored(const FieldView* record, QByteArray& scratch)
{
    return storedFields(record, scratch, 10);
}

ContactUtf8 ContactUtf8::namesOfStored(const FieldView* record, QByteArray& scratch)
{
    return storedFields(record, scratch, 2);
}

} // namespace zarn
