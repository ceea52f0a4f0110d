#pragma once

#include "interop/ContactFields.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

namespace zarn {

// The most the vCard reader takes of one card (BEGIN:VCARD to END:VCARD),
// far beyond any real contact, photo included.
inline constexpr qsizetype kMaxVCardBytes = qsizetype(10) << 20;

// Reads vCard 2.1, 3.0 and 4.0: several cards per file, folded lines,
// escapes, groups, quoted-printable values and their character sets. Of
// several phones (e-mail addresses) the one the card prefers is kept
// (PREF=1, TYPE=pref, a bare PREF), else the first; UID is the contact's
// uid. A file that is not well formed, or holds a card larger than
// kMaxVCardBytes, gives an error naming the line and no contacts.
ParsedContacts parseVCards(QByteArrayView bytes);

// Content lines, as vCard and iCalendar write them: where a line's value
// begins (the first colon outside a quoted parameter value; -1 for none),
// and a logical line as stored (folded at 75 bytes, never inside a UTF-8
// sequence, ended by CR LF).
qsizetype contentValueColon(QByteArrayView line);
QByteArray foldedContentLine(QByteArrayView logical);

enum class VCardVersion { V3, V4 };

// The contacts as vCards (UTF-8, CR LF, lines folded at 75 bytes). Every
// one of Zarn's ten fields has its property; the area code is also kept in
// X-ZARN-AREA-CODE so that reading the file back splits the phone exactly.
// Each card names Zarn (PRODID), has a UID (the contact's uid, or when it
// has none one that follows from the name and how often that name came
// before in the list) and `stamp` as its REV.
QByteArray formatVCards(const QList<Contact>& contacts, VCardVersion version,
                        const QDateTime& stamp = QDateTime::currentDateTimeUtc());

// The UIDs of stored records (see appendStoredVCards).
struct StoredCardUids
{
    // Record i's UID as the book keeps it beside the record (i counts the
    // records handed over from 0); none or empty: a UID that follows from
    // the name.
    std::function<QString(qsizetype)> stored;
    // How often each record's name came before it in the whole book
    // (storedNameRepeats), for records handed over in parts; none: counted
    // among the records handed over.
    const int* repeats = nullptr;
};

// For each of `count` stored records, how often its first and last name
// came before it among them.
std::vector<int> storedNameRepeats(const FieldView* records, qsizetype count);

// The same as formatVCards for `count` stored records of the address book
// (`records` holds each one's ten fields in turn), appended to `out`: the
// text of each field goes from the file's bytes to the card without a
// string of its own.
void appendStoredVCards(QByteArray& out, const FieldView* records, qsizetype count, VCardVersion version,
                        const QDateTime& stamp, const StoredCardUids& uids = {});

} // namespace zarn
