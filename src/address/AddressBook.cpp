#include "address/AddressBook.h"

#include "platform/Ansi.h"
#include "store/FieldCipher.h"
#include "store/TextCode.h"
#include "store/Bin.h"
#include "store/FolderLock.h"
#include "store/RecordIds.h"

#include <QFileInfo>

#include <algorithm>
#include <array>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

using enum AddressBook::FieldIndex;

// A record as the scan hands it over: views of its ten stored fields.
using Fields = const FieldView*;

QByteArrayView text(Fields r, int i)
{
    return r[i].text;
}

QString decrypted(Fields r, int i)
{
    return decipherText(text(r, i));
}

QString plain(Fields r, int i)
{
    return decodeShifts(fromAnsi(text(r, i)));
}

// An enciphered field is its key character and one character per plain
// character, so its deciphered text is empty when it holds one byte or none.
bool cipheredEmpty(Fields r, int i)
{
    return text(r, i).size() <= 1;
}

// Compares a stored field with a plain text character by character,
// without building the deciphered text.
bool cipheredEquals(Fields r, int i, const QString& plainText)
{
    return decipheredEquals(text(r, i), plainText);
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

// Whether a list under `key` shows a row for this record: every contact
// under a name key, under the others only a contact whose field is filled.
bool listedUnder(Fields r, SortKey key)
{
    if (isMarker(r))
        return false;
    switch (key) {
    case SortKey::FirstName:
    case SortKey::LastName: return true;
    case SortKey::Street: return !cipheredEmpty(r, Street);
    case SortKey::Phone: return !text(r, PhoneNum).isEmpty();
    case SortKey::Email: return !cipheredEmpty(r, Email);
    }
    return false;
}

// The row text of a listed record under `key`.
QString itemText(Fields r, SortKey key)
{
    switch (key) {
    case SortKey::FirstName: return decrypted(r, FirstName) + u' ' + decrypted(r, LastName);
    case SortKey::LastName: return decrypted(r, LastName) + u", "_s + decrypted(r, FirstName);
    case SortKey::Street: return decrypted(r, Street);
    case SortKey::Phone: return plain(r, AreaCode) + u'-' + plain(r, PhoneNum);
    case SortKey::Email: return decrypted(r, Email);
    }
    return QString();
}

// Views of a record built here, as the scan would hand it over once written.
std::array<FieldView, AddressBook::kFieldCount> viewsOf(const Record& record)
{
    std::array<FieldView, AddressBook::kFieldCount> views;
    for (int i = 0; i < AddressBook::kFieldCount; ++i)
        views[size_t(i)] = {QByteArrayView(record.at(i).text), record.at(i).quoted};
    return views;
}

Record makeRecord(const Contact& c, const AddressBook::Encipher& encipher)
{
    // Field by field, so the fold warning comes at most once per field.
    const auto ciphered = [&encipher](const QString& t) { return Field::quotedText(encipher(t)); };
    const auto asTyped = [](const QString& t) { return Field::quotedText(encodeText(t, StoredCodes::WindowsAnsi)); };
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

AddressBook::AddressBook(QString dataPath)
    : m_dataPath(std::move(dataPath))
    , m_tempPath(folderOf(m_dataPath) + u"/address.tmp"_s)
{
}

bool AddressBook::breaksPlainField(const QString& text)
{
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c == u'"' || c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

Record AddressBook::placeholder()
{
    return Record(kFieldCount, Field::quotedText(QByteArray(kDummy)));
}

Contact AddressBook::contactOf(const FieldView* r)
{
    return Contact{decrypted(r, FirstName), decrypted(r, LastName), decrypted(r, Street),
                   decrypted(r, City),      decrypted(r, State),    decrypted(r, ZipCode),
                   plain(r, AreaCode),      plain(r, PhoneNum),     decrypted(r, Email),
                   decrypted(r, WebSite)};
}

bool AddressBook::isPlaceholder(const FieldView* fields)
{
    return isMarker(fields);
}

Record AddressBook::record(const Contact& contact, const Encipher& encipher)
{
    return makeRecord(contact, encipher);
}

RecordIdIndex AddressBook::identities(QString* error) const
{
    return loadRecordIds(RecordIds::ofAddressBook(m_dataPath), error);
}

QString AddressBook::uidOf(const RecordIdIndex& ids, const FieldView* r)
{
    return ids.uidOf(r[FirstName].text, r[LastName].text);
}

RecordIds::Entry AddressBook::identityEntry(const Record& record, const QByteArray& storedUid)
{
    return {record.at(FirstName).text, record.at(LastName).text, storedUid};
}

ContactListing AddressBook::items(SortKey key) const
{
    ContactListing out;
    // A contact takes some 150 bytes of the file: room for the rows at once.
    out.items.reserve(qsizetype(std::min<qint64>(QFileInfo(m_dataPath).size() / 128, 4'000'000)));
    // Only the fields the key needs are deciphered; nothing else is copied.
    const ReadResult read = scanRecords(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (listedUnder(r, key))
            out.items.append({itemText(r, key), i});
    });
    out.error = read.error;
    return out;
}

Found<Contact> AddressBook::contactAt(qsizetype record) const
{
    Found<Contact> found;
    // The walk ends at the record: nothing after it is read.
    const ReadResult read = scanRecordsUntil(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (i < record)
            return true;
        if (i > record || isMarker(r))
            return false;
        found.value = contactOf(r);
        return false;
    });
    found.error = read.error;
    return found;
}

AddressBook::WriteResult AddressBook::save(const Contact& contact, SortKey key,
                                           const Encipher& encipher, Overwrite overwrite,
                                           const ContactName* renamedFrom) const
{
    if (breaksPlainField(contact.areaCode) || breaksPlainField(contact.phoneNum))
        return {Status::failure(u"The area code and the phone number can hold neither double quotes nor line breaks."_s)};
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, m_tempPath); !locked.ok())
        return {std::move(locked)};
    const RecordIds idFile = RecordIds::ofAddressBook(m_dataPath);
    removeLeftover(idFile.tempPath());
    QString idError;
    const RecordIdIndex ids = loadRecordIds(idFile, &idError);
    if (!idError.isEmpty())
        return {Status::failure(u"The contacts' identities could not be read: "_s + idError)};
    const ContactName name{contact.firstName, contact.lastName};
    const bool renaming = renamedFrom && (renamedFrom->first != name.first || renamedFrom->last != name.last);
    // One pass over views into the file finds the contacts with this name
    // (and, for a rename, with the old one) and counts the rows a list under
    // `key` shows; nothing is copied. The rewrite then copies every other
    // line without a second look at it.
    RecordFileImage image;
    QList<qsizetype> same;  // the records of contacts with this name, in order
    QList<qsizetype> old;   // a rename: the records of contacts with the old name
    QList<Record> replaced; // both, as views into the image, for the bin
    QString sameUid, oldUid; // the identities of the first records of each name
    std::vector<std::pair<QByteArrayView, QByteArrayView>> names; // every record's stored name, for the identities kept
    qsizetype records = 0;
    qsizetype listed = 0;
    bool keepsPlaceholder = false;
    const bool anyIds = !ids.isEmpty();
    const ReadResult scan = image.read(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        ++records;
        keepsPlaceholder = keepsPlaceholder || isMarker(r);
        if (listedUnder(r, key))
            ++listed;
        if (anyIds && !isMarker(r))
            names.emplace_back(r[FirstName].text, r[LastName].text);
        QList<qsizetype>* list = hasName(r, name) ? &same : renaming && hasName(r, *renamedFrom) ? &old : nullptr;
        if (!list)
            return;
        if (list->isEmpty() && anyIds)
            (list == &same ? sameUid : oldUid) = ids.uidOf(r[FirstName].text, r[LastName].text);
        list->append(i);
        replaced.append(sharedRecord(r, kFieldCount));
    });
    if (!scan.ok())
        return {Status::failure(scan.error)};
    WriteResult result;
    if (!same.isEmpty() && overwrite == Overwrite::Refused) {
        result.exists = true;
        return result;
    }
    // A rename puts the contact where the old name stood and takes the
    // contacts that already had the new name away.
    const QList<qsizetype> inPlace = old.isEmpty() ? same : old;
    const QList<qsizetype> dropped = old.isEmpty() ? QList<qsizetype>{} : same;
    const QString keptUid = old.isEmpty() ? sameUid : oldUid;
    BinKeeping bin(m_dataPath);
    if (Status kept = bin.keep(BinKind::Contact, true, replaced, result.binId); !kept.ok())
        return {std::move(kept)};
    const Record record = makeRecord(contact, encipher);
    const auto views = viewsOf(record);
    const bool shown = listedUnder(views.data(), key);
    const QString shownText = shown ? itemText(views.data(), key) : QString();

    // The identity goes first: should the contact's own write fail, the new
    // entry names no record and is ignored. Entries of records gone since
    // their last write are left out; those of the records this save replaces
    // stay until the next write, so a failed save leaves them their UIDs.
    const QString uid = !contact.uid.isEmpty() ? contact.uid : !keptUid.isEmpty() ? keptUid : newRecordUid();
    if (Status idWritten = idFile.add(ids, names, {identityEntry(record, encipher(uid))}); !idWritten.ok()) {
        bin.settle(idWritten);
        return {std::move(idWritten)};
    }

    RecordChange& change = result.change;
    if (inPlace.isEmpty() && scan.damagedLines == 0 && (keepsPlaceholder || records == 0)) {
        // A plain append serves only a sound file (or a missing or empty
        // one, which gets its placeholder first).
        const Record marker = placeholder();
        result.status = appendRecord(m_dataPath, record, &marker);
        change.newIndex = RecordChange::unchanged(records);
        if (shown)
            change.written.append({shownText, image.isEmptyFile() ? qsizetype(1) : records});
    } else {
        // Anything else is rewritten whole, so damaged lines go and the
        // placeholder comes back; every other record is copied as stored.
        const QList<Record> head = keepsPlaceholder ? QList<Record>{} : QList<Record>{placeholder()};
        const QList<Record> tail = inPlace.isEmpty() ? QList<Record>{record} : QList<Record>{};
        EditResult edit = image.rewrite(m_dataPath, m_tempPath, [&](qsizetype i) {
            if (inPlace.contains(i))
                return RecordEdit::replace(record);
            return dropped.contains(i) ? RecordEdit::drop() : RecordEdit::keep();
        }, head, tail);
        result.status = edit.status;
        change.newIndex = std::move(edit.newIndex);
        if (result.status.ok()) {
            if (inPlace.isEmpty() && shown)
                change.written.append({shownText, head.size() + records});
            for (qsizetype at : std::as_const(inPlace)) {
                if (shown)
                    change.written.append({shownText, change.newIndex.at(at)});
                else
                    change.newIndex[at] = -1; // its row goes: the new contact shows none
            }
        }
    }
    bin.settle(result.status);
    if (result.status.ok())
        change.listedBefore = listed;
    else
        change = {};
    return result;
}

namespace {

Contact keptContact(const BinItem& item)
{
    QList<FieldView> views;
    for (int i = 0; i < AddressBook::kFieldCount; ++i)
        views.append({QByteArrayView(item.fields.value(i).text), true});
    return AddressBook::contactOf(views.constData());
}

} // namespace

AddressBook::WriteResult AddressBook::restore(const BinItem& item, SortKey key, const Encipher& encipher,
                                              Overwrite overwrite) const
{
    return save(keptContact(item), key, encipher, overwrite);
}

QString AddressBook::binLabel(const BinItem& item)
{
    return keptContact(item).displayName();
}

AddressBook::WriteResult AddressBook::remove(const ContactName& name, SortKey key) const
{
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, m_tempPath); !locked.ok())
        return {std::move(locked)};
    // One pass over views into the file finds the contacts with this name,
    // whether the file keeps a placeholder, and the rows a list under `key`
    // shows; the rewrite then copies the lines that stay without a second
    // look at them.
    RecordFileImage image;
    QList<qsizetype> same;
    QList<Record> removed; // the same records, as views into the image, for the bin
    bool keepsPlaceholder = false;
    qsizetype listed = 0;
    const ReadResult read = image.read(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        keepsPlaceholder = keepsPlaceholder || isMarker(r);
        if (listedUnder(r, key))
            ++listed;
        if (hasName(r, name)) {
            same.append(i);
            removed.append(sharedRecord(r, kFieldCount));
        }
    });
    if (!read.ok())
        return {Status::failure(read.error)};
    WriteResult result;
    BinKeeping bin(m_dataPath);
    if (Status kept = bin.keep(BinKind::Contact, false, removed, result.binId); !kept.ok())
        return {std::move(kept)};
    const QList<Record> head = keepsPlaceholder ? QList<Record>{} : QList<Record>{placeholder()};
    EditResult edit = image.rewrite(m_dataPath, m_tempPath, same, RecordEdit::drop(), head);
    bin.settle(edit.status);
    result.status = edit.status;
    result.change = edit.change(listed);
    return result;
}

} // namespace zarn
