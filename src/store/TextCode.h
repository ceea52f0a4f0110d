#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace zarn {

// Stored text is 8-bit: the cipher takes 7-bit codes, the plain fields of
// a record take Windows-1252. A character beyond what a field takes is
// written as a shift sequence of 7-bit codes that no keyboard types:
//
//     SO (0x0E), its code point in upper-case hexadecimal without leading
//     zeros, SI (0x0F)
//
// so "é" in an enciphered field is SO "E9" SI, "😀" is SO "1F600" SI. A text
// that needs no sequence is stored exactly as it always was, and a file
// written before sequences existed reads as before: an SO that does not
// begin a well-formed sequence stays an SO. A reader that knows nothing of
// sequences reads their 7-bit codes and loses no line.
inline constexpr char16_t kShiftOut = 0x0E;
inline constexpr char16_t kShiftIn = 0x0F;
// The longest sequence: SO, six digits, SI.
inline constexpr int kLongestShift = 8;

// What a field takes as it is.
enum class StoredCodes
{
    SevenBit,    // an enciphered field: codes 0..127
    WindowsAnsi, // a plain field: every Windows-1252 character
};

// The stored codes of a text: every character the field takes as its own
// code, every other one (and an SO, which would read as the start of a
// sequence) as a shift sequence. A lone surrogate is kept as its own code
// point, so every QString comes back unchanged.
QByteArray encodeText(QStringView text, StoredCodes codes);

// Reads the shift sequences of `text` (already read code by code) back
// into their characters.
QString decodeShifts(QStringView text);
// The same in place: a character never takes more room than its sequence.
void decodeShiftsInPlace(QString& text);

// Whether `text` holds an SO at all (the fast path of readers).
inline bool mayHoldShifts(QStringView text)
{
    return text.contains(QChar(kShiftOut));
}

} // namespace zarn
