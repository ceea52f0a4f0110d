// The field cipher: any stored field deciphers to a defined text, the
// decipherings agree, and a text enciphered and deciphered again is the
// text: every character of it, through the shift sequences.

#include "FuzzCheck.h"

#include "platform/Ansi.h"
#include "store/FieldCipher.h"
#include "store/TextCode.h"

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
    FUZZ_CHECK(text == decodeShifts(fromAnsi(decipher(field))));
    FUZZ_CHECK(decipheredEquals(field, text));
    FUZZ_CHECK(text.size() <= std::max<qsizetype>(field.size() - 1, 0));
    QString cut;
    appendDecipheredText(cut, field, 7);
    FUZZ_CHECK(cut == text.left(7));

    // The bytes as UTF-16 text (any units, lone surrogates too): stored in
    // 7-bit codes, it comes back whole; in a plain field the same.
    const QString typed(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    const QByteArray codes = encodeText(typed, StoredCodes::SevenBit);
    for (char c : codes)
        FUZZ_CHECK(static_cast<unsigned char>(c) < 128);
    const QByteArray storedText = encipher(codes, 77, fold);
    FUZZ_CHECK(decipherText(storedText) == typed);
    FUZZ_CHECK(decipheredEquals(storedText, typed));
    FUZZ_CHECK(decodeShifts(fromAnsi(encodeText(typed, StoredCodes::WindowsAnsi))) == typed);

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
