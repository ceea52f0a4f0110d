/*
 * Turns text into stored 8-bit codes and back. encodeText writes each character the field takes as
 * one byte and any other as SO, upper-case hexadecimal, SI, built by appendShift. decodeShifts and
 * decodeShiftsInPlace find each SO and, through readShift, replace a well-formed sequence with its
 * character, leaving any other SO as it is. readShift accepts only the form appendShift writes, so
 * a stray SO in older text is not misread.
 */
#include "store/TextCode.h"

#include "platform/Ansi.h"

namespace zarn {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendShift(QByteArray& out, char32_t codePoint)
{
    char digits[6];
    int n = 0;
    do {
        // Digits are collected lowest first and written back in reverse: 0x1F600 collects
        // 0,0,6,F,1 and is written as "1F600". Six slots cover 0x10FFFF.
        digits[n++] = kHexDigits[codePoint & 0xF];
        codePoint >>= 4;
    } while (codePoint != 0);
    out.append(char(kShiftOut));
    while (n > 0)
        out.append(digits[--n]);
    out.append(char(kShiftIn));
}

// The Windows-1252 code of a character, or -1 when it has none.
int ansiCode(char16_t u)
{
    // Codes 0xA0 to 0xFF equal their Unicode values; only 0x80 to 0x9F need the 32-entry table.
    if (u >= 0xA0 && u <= 0xFF)
        return u;
    for (int i = 0; i < 32; ++i)
        if (kAnsiHighTable[i] == u)
            return 0x80 + i;
    return -1;
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// The code point of the well-formed sequence at `text[at]` (an SO) and its
// length, or 0 when none starts there. Only the encoder's own form counts:
// no leading zero, and a code point the encoder would have shifted.
qsizetype readShift(QStringView text, qsizetype at, char32_t& codePoint)
{
    char32_t value = 0;
    qsizetype i = at + 1;
    // At most six digits are read; a seventh leaves i on a digit instead of SI, so the sequence is
    // refused.
    for (; i < text.size() && i - at <= 6; ++i) {
        const int digit = hexValue(text[i].unicode());
        if (digit < 0)
            break;
        if (i == at + 1 && digit == 0)
            return 0;
        value = (value << 4) | char32_t(digit);
    }
    const qsizetype digits = i - at - 1;
    if (digits == 0 || i >= text.size() || text[i].unicode() != kShiftIn)
        return 0;
    // Values below 0x80 other than SO are refused because the encoder writes those as plain codes;
    // SO "41" SI stays as written.
    if (value > 0x10FFFF || (value < 0x80 && value != kShiftOut))
        return 0;
    codePoint = value;
    return digits + 2;
}

} // namespace

QByteArray encodeText(QStringView text, StoredCodes codes)
{
    QByteArray out;
    out.reserve(text.size());
    const char16_t* d = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = d[i];
        if (u < 0x80 && u != kShiftOut) {
            out.append(char(u));
            continue;
        }
        if (codes == StoredCodes::WindowsAnsi && u >= 0x80) {
            const int code = ansiCode(u);
            if (code >= 0) {
                out.append(char(code));
                continue;
            }
        }
        char32_t codePoint = u;
        // A valid surrogate pair becomes one sequence for its full code point; a lone surrogate
        // falls through and is shifted as its own value, so it comes back unchanged.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(d[i + 1])) {
            codePoint = QChar::surrogateToUcs4(u, d[i + 1]);
            ++i;
        }
        appendShift(out, codePoint);
    }
    return out;
}

void decodeShiftsInPlace(QString& text)
{
    qsizetype from = text.indexOf(QChar(kShiftOut));
    if (from < 0)
        return;
    // d is taken before the view, so a shared buffer is detached first and both see the same
    // storage. A sequence spans at least three characters and yields at most two (a pair needs
    // five digits, seven characters), so the write position never passes the read position.
    QChar* d = text.data();
    const QStringView view(text);
    qsizetype to = from;
    while (from < text.size()) {
        char32_t codePoint = 0;
        const qsizetype length = d[from].unicode() == kShiftOut ? readShift(view, from, codePoint) : 0;
        if (length == 0) {
            d[to++] = d[from++];
            continue;
        }
        if (codePoint >= 0x10000) {
            d[to++] = QChar(QChar::highSurrogate(codePoint));
            d[to++] = QChar(QChar::lowSurrogate(codePoint));
        } else {
            d[to++] = QChar(char16_t(codePoint));
        }
        from += length;
    }
    text.truncate(to);
}

QString decodeShifts(QStringView text)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (qsizetype i = text.indexOf(QChar(kShiftOut)); i >= 0 && i < text.size();
         i = text.indexOf(QChar(kShiftOut), i)) {
        char32_t codePoint = 0;
        const qsizetype length = readShift(text, i, codePoint);
        if (length == 0) {
            // An SO that begins no sequence stays in the text, and the search resumes after it.
            ++i;
            continue;
        }
        out.append(text.sliced(copied, i - copied));
        if (codePoint >= 0x10000) {
            out.append(QChar(QChar::highSurrogate(codePoint)));
            out.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            out.append(QChar(char16_t(codePoint)));
        }
        i += length;
        copied = i;
    }
    out.append(text.sliced(copied));
    return out;
}

} // namespace zarn
