#pragma once

#include "store/RecordFile.h"
#include "store/Status.h"

#include <QList>
#include <QString>
#include <optional>

namespace zarn {

// The five keys the contact list can be built by.
enum class SortKey { FirstName, LastName, Street, Phone, Email };

// The letter a key is known by ("F", "L", "S", "P", "E").
QString sortKeyLetter(SortKey key);

// One contact, deciphered. The area code and phone number are kept as
// typed; every other field is stored enciphered.
struct Contact
{
    QString firstName;
    QString lastName;
    QString street;
    QString city;
    QString state;
    QString zipCode;
    QString areaCode;
    QString phoneNum;
    QString email;
    QString webSite;

    // First name, one blank, last name: how the form shows the name.
    QString displayName() const { return firstName + u' ' + lastName; }
};

// A contact's identity: the name split at its first blank.
struct ContactName
{
    QString first;
    QString last;

    // "John van Dyke" -> ("John", "van Dyke"); "Madonna" -> ("Madonna", "");
    // " Nobody" -> ("", "Nobody").
    static ContactName split(const QString& name);
};

// One list item and the index of the record (in the order read) it was
// built from.
struct ContactItem
{
    QString text;
    qsizetype record = -1;
};

// The address file "address.dat": ten quoted fields per contact, one
// placeholder record whose first field is the plain word "dummy". Every
// call reads the file anew; writes go through the store, so a failed write
// leaves the file as it was.
class AddressBook
{
public:
    static constexpr int kFieldCount = 10;

    AddressBook(QString dataPath, QString tempPath);

    // The list items under `key`, unsorted. Only the fields the key needs
    // are deciphered. A missing or damaged file lists what can be read.
    QList<ContactItem> items(SortKey key) const;

    // The contact stored at `record`, or nothing when that record is the
    // placeholder or no longer there.
    std::optional<Contact> contactAt(qsizetype record) const;

    // What a save or a delete wrote, and how a list of the old file under
    // the key given to it (as items() builds it) follows without reading
    // the file again.
    struct WriteResult
    {
        Status status = Status::success();
        RecordChange change = {}; // known only after a write that succeeded
    };

    // Replaces every contact with the same name, each in its place, or
    // appends the contact when its name is new.
    WriteResult save(const Contact& contact, SortKey key) const;

    // Removes every contact with this name.
    WriteResult remove(const ContactName& name, SortKey key) const;

    // The placeholder record the file keeps.
    static Record placeholder();

private:
    QString m_dataPath;
    QString m_tempPath;
};

} // namespace zarn
