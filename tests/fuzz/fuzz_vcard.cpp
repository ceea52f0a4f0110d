// The vCard reader: whatever the bytes, it gives contacts or an error
// naming a line, never both; and contacts it read, written as vCard 4.0
// and 3.0 and read again, come back the same with nothing lost.

#include "FuzzCheck.h"

#include "interop/VCard.h"

using namespace zarn;

namespace {

bool sameContacts(const ParsedContacts& a, const ParsedContacts& b)
{
    if (a.contacts.size() != b.contacts.size())
        return false;
    for (qsizetype i = 0; i < a.contacts.size(); ++i)
        if (!sameContact(a.contacts.at(i).contact, b.contacts.at(i).contact))
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ParsedContacts parsed = parseVCards(bytes);
    if (!parsed.ok()) {
        FUZZ_CHECK(parsed.contacts.isEmpty());
        FUZZ_CHECK(parsed.error.startsWith(QStringLiteral("Line ")) || parsed.error.startsWith(QStringLiteral("The file")));
        return 0;
    }
    QList<Contact> contacts;
    for (const IncomingContact& c : parsed.contacts) {
        FUZZ_CHECK(!c.contact.firstName.isEmpty() || !c.contact.lastName.isEmpty());
        FUZZ_CHECK(c.line >= 1);
        contacts.append(c.contact);
    }
    // Cards that gave no contact (none had a name) leave nothing to write.
    if (contacts.isEmpty())
        return 0;
    for (VCardVersion version : {VCardVersion::V4, VCardVersion::V3}) {
        const ParsedContacts again = parseVCards(formatVCards(contacts, version));
        FUZZ_CHECK(again.ok());
        FUZZ_CHECK(again.losses.isEmpty());
        FUZZ_CHECK(sameContacts(parsed, again));
    }
    return 0;
}
