#pragma once

#include "interop/ContactFields.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace zarn {

// The most the vCard reader takes of one card (BEGIN:VCARD to END:VCARD),
// far beyond any real contact, photo included.
inline constexpr qsizetype kMaxVCardBytes = qsizetype(10) << 20;

// Reads vCard 2.1, 3.0 and 4.0: several cards per file, folded lines,
// escapes, groups, quoted-printable values and their character sets. A
// file that is not well formed, or holds a card larger than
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
QByteArray formatVCards(const QList<Contact>& contacts, VCardVersion version);

// The same for `count` stored records of the address book (`records` holds
// each one's ten fields in turn), appended to `out`: the text of each field
// goes from the file's bytes to the card without a string of its own.
void appendStoredVCards(QByteArray& out, const FieldView* records, qsizetype count, VCardVersion version);

} // namespace zarn
