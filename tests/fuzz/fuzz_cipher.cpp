// The field cipher: any stored field deciphers to a defined text, the two
// decipherings agree, and a text enciphered and deciphered again is the
// text (folded where it had to be).

#include "FuzzCheck.h"

#include "platform/Ansi.h"
#include "store/FieldCipher.h"

#include <QCoreApplication>

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FoldTable fold = [] {
        FoldTable t;
        InitFoldTable(t);
        return t;
    }();
    const QByteArrayView field(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = decipherText(field);
    FUZZ_CHECK(text == fromAnsi(decipher(field)));
    FUZZ_CHECK(decipheredEquals(field, text));
    FUZZ_CHECK(text.size() == std::max<qsizetype>(field.size() - 1, 0));

    // The bytes as a plain text: enciphered with every key, it comes back.
    for (int key : {kMinKey, 90, kMaxKey}) {
        const QByteArray stored = encipher(field, key, fold);
        // A stored field never holds what would break its record.
        FUZZ_CHECK(!stored.contains('"') && !stored.contains(',') && !stored.contains('\n') && !stored.contains('\r'));
        const QByteArray back = decipher(stored);
        FUZZ_CHECK(back.size() == field.size());
        if (!hasHighCharacters(field))
            FUZZ_CHECK(back == field);
    }
    return 0;
}
