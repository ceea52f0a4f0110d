/*
 * Turns text into stored fields and back. A field is a key byte followed by each plain code raised
 * by that key. drawKey picks the key, encipher folds high codes through the FoldTable that
 * InitFoldTable fills, and encipherText keeps them as TextCode shift sequences instead. The
 * readers subtract the key, read a byte below it as '?', and pass any shift sequence to
 * decodeShiftsInPlace.
 */
#include "store/FieldCipher.h"

#include "platform/Ansi.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "store/TextCode.h"

#include <algorithm>
#include <cmath>

namespace zarn {

void InitFoldTable(FoldTable& table)
{
    // Windows-1252 codes 0x80..0xFF, sixteen to a row; "?" where nothing
    // looks alike.
    static constexpr char kFold[129] =
        "E?,f\".++^%S<O?Z?"  // 80..8F  euro, quotes, daggers, S caron ...
        "?''\"\"*--~Ts>o?zY" // 90..9F  curly quotes, bullet, dashes ...
        " !cL?Y|S\"ca<--r-"  // A0..AF
        "o+23'uP.,1o>????"   // B0..BF
        "AAAAAAACEEEEIIII"   // C0..CF
        "DNOOOOOxOUUUUYPs"   // D0..DF
        "aaaaaaaceeeeiiii"   // E0..EF
        "dnooooo/ouuuuypy";  // F0..FF
    // Entry i stands for code 128 + i; encipher keeps only its low 7 bits.
    for (int i = 0; i < 128; ++i)
        table[i] = quint16(static_cast<unsigned char>(kFold[i]));
}

int drawKey(Random& random, const Clock& clock)
{
    random.reseed(quint32(clock.secondsSinceMidnight()));
    const double r = random.next();
    // 57 is the count of keys from kMinKey to kMaxKey. For r = 0.5 the key is 65 + floor(28.5) =
    // 93, and qBound keeps the result within 65..121 whatever next() returns.
    const int key = kMinKey + int(std::floor(57.0 * r));
    return qBound(kMinKey, key, kMaxKey);
}

bool hasHighCharacters(QByteArrayView plain)
{
    for (char c : plain)
        if (static_cast<unsigned char>(c) >= 128)
            return true;
    return false;
}

QByteArray encipher(QByteArrayView plain, int key, const FoldTable& fold)
{
    QByteArray out(plain.size() + 1, Qt::Uninitialized);
    char* d = out.data();
    d[0] = char(key);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        int c = static_cast<unsigned char>(plain[i]);
        // With key 70, 'A' (65) is stored as 135; a high code is folded first, so the largest
        // stored value is 127 + 121 = 248 and fits a byte.
        if (c >= 128)
            c = fold[c - 128] & 0x7F;
        d[i + 1] = char(c + key);
    }
    return out;
}

QByteArray encipherText(QStringView text, Random& random, const Clock& clock)
{
    const int key = drawKey(random, clock);
    // A text of 7-bit characters (the usual one) is its own codes: each is
    // shifted as it is read.
    const qsizetype n = text.size();
    QByteArray out(n + 1, Qt::Uninitialized);
    char* d = out.data();
    d[0] = char(key);
    const char16_t* t = text.utf16();
    qsizetype i = 0;
    // The fast path stops at the first character beyond 7 bits or at a literal SO, because the
    // readers take a stored SO for the start of a shift sequence; either case re-encodes the whole
    // text through encodeText.
    while (i < n && t[i] < 0x80 && t[i] != kShiftOut) {
        d[i + 1] = char(t[i] + key);
        ++i;
    }
    if (i == n)
        return out;
    // The first pass is dropped, and the field is sized afresh for the encoded text, whose length
    // can differ from the text's.
    const QByteArray plain = encodeText(text, StoredCodes::SevenBit);
    out = QByteArray(plain.size() + 1, Qt::Uninitialized);
    d = out.data();
    d[0] = char(key);
    for (qsizetype j = 0; j < plain.size(); ++j)
        d[j + 1] = char(plain[j] + key);
    return out;
}

QByteArray decipher(QByteArrayView field)
{
    // A field holding only the key, or nothing, gives an empty result.
    if (field.size() < 2)
        return QByteArray();
    const int key = static_cast<unsigned char>(field[0]);
    QByteArray out(field.size() - 1, Qt::Uninitialized);
    char* d = out.data();
    for (qsizetype i = 1; i < field.size(); ++i) {
        const int c = static_cast<unsigned char>(field[i]) - key;
        // A byte below the key cannot come from encipher, so it reads as '?'.
        d[i - 1] = c < 0 ? '?' : char(c);
    }
    return out;
}

namespace {

QChar plainChar(char stored, int key)
{
    const int c = static_cast<unsigned char>(stored) - key;
    return c < 0 ? QChar(u'?') : ansiChar(static_cast<unsigned char>(c));
}

} // namespace

QString decipherText(QByteArrayView field)
{
    if (field.size() < 2)
        return QString();
    const int key = static_cast<unsigned char>(field[0]);
    QString out(field.size() - 1, Qt::Uninitialized);
    QChar* d = out.data();
    // A shift sequence starts with an SO, noticed on the way.
    const char storedShift = char(kShiftOut + key);
    bool shifted = false;
    for (qsizetype i = 1; i < field.size(); ++i) {
        d[i - 1] = plainChar(field[i], key);
        shifted |= field[i] == storedShift;
    }
    if (shifted)
        decodeShiftsInPlace(out);
    return out;
}

void appendDecipheredText(QString& out, QByteArrayView field, qsizetype maxChars)
{
    if (field.size() < 2)
        return;
    // A character may take a whole shift sequence: read enough of the field
    // for `maxChars` characters, then cut the text it gives.
    const qsizetype stored = field.size() - 1;
    // With maxChars negative the whole field is read; otherwise at most kLongestShift stored bytes
    // per wanted character, the most one character can take.
    const qsizetype length = maxChars < 0 ? stored : std::min(stored, maxChars * kLongestShift);
    const qsizetype at = out.size();
    out.resize(at + length);
    QChar* d = out.data() + at;
    const int key = static_cast<unsigned char>(field[0]);
    for (qsizetype i = 1; i <= length; ++i)
        d[i - 1] = plainChar(field[i], key);
    // Decoding works on a copy of the appended part, which then replaces that part, so text
    // already in out is left untouched.
    if (field.sliced(1, length).contains(char(kShiftOut + key))) {
        QString plain = out.sliced(at);
        decodeShiftsInPlace(plain);
        out.truncate(at);
        out.append(plain);
    }
    if (maxChars >= 0 && out.size() - at > maxChars)
        out.truncate(at + maxChars);
}

bool decipheredEquals(QByteArrayView field, QStringView text)
{
    if (field.size() < 2)
        return text.isEmpty();
    const int key = static_cast<unsigned char>(field[0]);
    const char storedShift = char(kShiftOut + key);
    // A shift sequence breaks the one-byte-per-character match, so such a field is decoded in
    // full.
    if (field.sliced(1).contains(storedShift))
        return decipherText(field) == text;
    // Otherwise each stored byte is one character, and differing lengths settle it at once.
    if (field.size() - 1 != text.size())
        return false;
    for (qsizetype i = 1; i < field.size(); ++i)
        if (plainChar(field[i], key) != text[i - 1])
            return false;
    return true;
}

} // namespace zarn
