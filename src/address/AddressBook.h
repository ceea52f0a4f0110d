#pragma once

#include "store/Bin.h"
#include "store/RecordFile.h"
#include "store/RecordIds.h"
#include "store/Status.h"

#include <QList>
#include <QString>
#include <functional>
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
    // The contact's stable identity (a vCard UID), kept beside the record
    // in "addressid.dat"; empty until it has one. Not one of the stored
    // fields: renaming keeps it, and sync and exchange match by it.
    QString uid = {};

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

// The list items of one key, or why the file could not be read.
struct [[nodiscard]] ContactListing
{
    QList<ContactItem> items;
    QString error; // set when an existing file could not be read
};

// The address file "address.dat": ten quoted fields per contact, one
// placeholder record whose first field is the plain word "dummy", and
// rewrites through "address.tmp" beside it. Every call reads the file anew;
// every change holds the folder's lock from its read to its write, and a
// failed write leaves the file as it was. Needs no widgets.
class AddressBook
{
public:
    // Turns a plain text into its stored field (the form passes the
    // process's cipher, which may warn about folded characters).
    using Encipher = std::function<QByteArray(const QString&)>;

    static constexpr int kFieldCount = 10;

    // Field positions in a stored contact.
    enum FieldIndex {
        FirstName, LastName, Street, City, State, ZipCode, AreaCode, PhoneNum, Email, WebSite
    };
    // The area code and phone number are stored as typed; every other
    // field is enciphered.
    static constexpr bool isStoredAsTyped(int field) { return field == AreaCode || field == PhoneNum; }

    explicit AddressBook(QString dataPath);

    // "address.tmp" beside the data file.
    const QString& tempPath() const { return m_tempPath; }

    // The list items under `key`, unsorted. Only the fields the key needs
    // are deciphered. A missing or damaged file lists what can be read.
    ContactListing items(SortKey key) const;

    // The contact stored at `record`, or nothing when that record is the
    // placeholder or no longer there.
    Found<Contact> contactAt(qsizetype record) const;

    // What a save or a delete wrote, and how a list of the old file under
    // the key given to it (as items() builds it) follows without reading
    // the file again.
    struct WriteResult
    {
        Status status = Status::success();
        RecordChange change = {}; // known only after a write that succeeded
        bool exists = false;      // a refused overwrite: nothing was written
        QString binId = {};       // the bin entry of the replaced or deleted contacts
    };

    // Replaces every contact with the same name, each in its place, or
    // appends the contact when its name is new. `encipher` is called for
    // each enciphered field in the order the record holds them. A contact
    // whose area code or phone number breaksPlainField() is refused.
    // Replaced contacts go to the bin; with Overwrite::Refused an existing
    // name writes nothing and sets `exists`.
    // The contact keeps the identity (UID) of the first contact it replaces,
    // or takes `contact.uid` when that is set, or a new one.
    // With `renamedFrom` (a rename in the form), the contacts of that name
    // are replaced in place instead, keeping their identity, and contacts
    // that already had the new name go to the bin with them.
    WriteResult save(const Contact& contact, SortKey key, const Encipher& encipher,
                     Overwrite overwrite = Overwrite::Allowed, const ContactName* renamedFrom = nullptr) const;

    // Removes every contact with this name.
    WriteResult remove(const ContactName& name, SortKey key) const;

    // Puts a contact kept in the bin back, as save() would save it.
    WriteResult restore(const BinItem& item, SortKey key, const Encipher& encipher, Overwrite overwrite) const;
    // How the bin view names a contact kept in the bin: first and last name.
    static QString binLabel(const BinItem& item);

    // The placeholder record the file keeps.
    static Record placeholder();

    // The identities (UIDs) kept beside the file, for uidOf(); empty when
    // there are none, `error` set when they could not be read.
    RecordIdIndex identities(QString* error = nullptr) const;
    // The UID of a stored contact; empty when it has none yet.
    static QString uidOf(const RecordIdIndex& ids, const FieldView* fields);
    // The entry that names a stored contact's identity.
    static RecordIds::Entry identityEntry(const Record& record, const QByteArray& storedUid);

    // For reading or writing many contacts in one pass (import and
    // export): the contact a record's fields hold, whether they are the
    // placeholder, and the record stored for a contact. `encipher` is
    // called as save() calls it.
    static Contact contactOf(const FieldView* fields);
    static bool isPlaceholder(const FieldView* fields);
    static Record record(const Contact& contact, const Encipher& encipher);

    // The area code and the phone number are stored as typed: a double
    // quote would end the field, a line break the record. True when `text`
    // holds either (or another control character) and cannot be stored so.
    static bool breaksPlainField(const QString& text);

private:
    QString m_dataPath;
    QString m_tempPath;
};

} // namespace zarn
