// The multistatus reader, which reads whatever a server answers: any bytes
// give entries or an error, never both, and every entry's href is a valid
// URL.

#include "FuzzCheck.h"

#include "sync/DavXml.h"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl base(QStringLiteral("https://dav.example.org/alice/contacts/"));
    const MultiStatus ms = parseMultiStatus(bytes, base);
    if (!ms.ok()) {
        FUZZ_CHECK(ms.entries.isEmpty());
        return 0;
    }
    for (const DavEntry& e : ms.entries)
        FUZZ_CHECK(e.href.isValid());
    return 0;
}
