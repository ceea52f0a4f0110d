#pragma once

#include "address/AddressBook.h"
#include "interop/ImportReport.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>

#include <array>

namespace zarn {

// One contact read from a file, and the line its record begins on.
struct IncomingContact
{
    Contact contact;
    int line = 0;
};

// Contacts read from a file, or why the file cannot be imported (naming
// the line), never both.
struct [[nodiscard]] ParsedContacts
{
    QList<IncomingContact> contacts;
    Losses losses;    // what the file held that Zarn cannot keep
    int skipped = 0;  // records left out (told in `losses`)
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// What one record of a file held beyond Zarn's ten fields. Each kind is
// counted once per contact.
class ContactLosses
{
public:
    void note(const QString& what) { m_kinds.insert(what); }
    // Adds "N contacts had <what>" for every kind noted, in a fixed order.
    void addTo(Losses& losses) const;

private:
    QSet<QString> m_kinds;
};

// The usual kinds of loss, worded for "N contacts had ...".
namespace ContactLoss {
inline const QString kSecondPhone = QStringLiteral("more than one phone number; the first was kept");
inline const QString kSecondEmail = QStringLiteral("more than one e-mail address; the first was kept");
inline const QString kSecondWeb = QStringLiteral("more than one web address; the first was kept");
inline const QString kSecondAddress = QStringLiteral("more than one postal address; the first was kept");
inline const QString kCountry = QStringLiteral("a country in the address; it was not kept");
inline const QString kNameAffix = QStringLiteral("a title before or after the name (such as Dr. or Jr.); it was not kept");
inline const QString kUnstorablePhone = QStringLiteral("a phone number with a double quote or a control character, which the phone field cannot hold; it was not kept");
} // namespace ContactLoss

// A text for one of Zarn's one-line fields: every line break becomes ", ",
// a tab a blank.
QString oneLine(const QString& text);

// Zarn's first and last name from the parts of a name, as the address
// form would split the full name typed into its one name box: the first
// name is everything up to the first blank.
ContactName nameFromParts(const QString& given, const QString& additional, const QString& family);

// The phone as other programs show it: "(area) number", or the number
// alone when there is no area code.
QString combinedPhone(const QString& areaCode, const QString& phoneNum);

// Splits a phone read from a file into area code and number. `zarnArea` is
// the area code Zarn wrote beside it (when the file holds one); it is used
// when the phone still reads as Zarn wrote it, so a round trip is exact.
// Otherwise a leading "(area)" is taken as the area code.
void splitPhone(const QString& phone, const QString* zarnArea, QString& areaCode, QString& phoneNum);

// Makes the contact storable: one-line fields, and a phone that the plain
// phone fields cannot hold left out (noted). False when the contact has no
// name at all.
bool finishContact(Contact& contact, ContactLosses& losses);

// Every field equal.
bool sameContact(const Contact& a, const Contact& b);

struct FieldView;

// A contact's ten fields as UTF-8, in the stored order (AddressBook's
// field positions), viewed from wherever they are kept: what the vCard and
// CSV writers format. The views live as long as the scratch they were
// filled into is neither changed nor freed.
struct ContactUtf8
{
    std::array<QByteArrayView, 10> fields;
    QByteArrayView operator[](int i) const { return fields[size_t(i)]; }

    // A contact's texts, converted into `scratch`.
    static ContactUtf8 of(const Contact& contact, QByteArray& scratch);
    // A stored record's texts, deciphered into `scratch`; the same text as
    // AddressBook::contactOf() gives, without a string per field.
    static ContactUtf8 ofStored(const FieldView* record, QByteArray& scratch);
    // The same for the first and last name alone (the other texts empty).
    static ContactUtf8 namesOfStored(const FieldView* record, QByteArray& scratch);
};

} // namespace zarn
