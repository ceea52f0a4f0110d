// The CSV reader: contacts or an error naming a line, never both; and
// contacts it read, written as Zarn's CSV and read again, come back the
// same with nothing lost.

#include "FuzzCheck.h"

#include "interop/Csv.h"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ParsedContacts parsed = parseContactsCsv(bytes);
    if (!parsed.ok()) {
        FUZZ_CHECK(parsed.contacts.isEmpty());
        FUZZ_CHECK(parsed.error.startsWith(QStringLiteral("Line ")) || parsed.error.startsWith(QStringLiteral("The file")));
        return 0;
    }
    QList<Contact> contacts;
    for (const IncomingContact& c : parsed.contacts)
        contacts.append(c.contact);
    const ParsedContacts again = parseContactsCsv(formatContactsCsv(contacts));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.losses.isEmpty());
    FUZZ_CHECK(again.contacts.size() == contacts.size());
    for (qsizetype i = 0; i < contacts.size(); ++i)
        FUZZ_CHECK(sameContact(again.contacts.at(i).contact, contacts.at(i)));
    return 0;
}
