#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>

namespace zarn {

class Clock;
class Random;

// The look-alike 7-bit replacement of each code from 128 to 255.
using FoldTable = std::array<quint16, 128>;

void InitFoldTable(FoldTable& table);

// A stored field is the key character (65..121) followed by one character
// per plain character, each shifted by the key. It never holds a quote, a
// comma or a line break.
inline constexpr int kMinKey = 65;
inline constexpr int kMaxKey = 121;

// Reseeds `random` from the clock's seconds since midnight and draws a key.
int drawKey(Random& random, const Clock& clock);

bool hasHighCharacters(QByteArrayView plain);

// Enciphers 8-bit text with the given key, folding every code from 128 on.
QByteArray encipher(QByteArrayView plain, int key, const FoldTable& fold);

// Enciphers a text with a key drawn afresh. Every character is kept: one
// beyond 7 bits goes in as a shift sequence (store/TextCode.h), so nothing
// is folded and a text of 7-bit characters is stored as it always was.
QByteArray encipherText(QStringView text, Random& random, const Clock& clock);

// The plain text of a stored field. A damaged character (below the key)
// comes back as "?", so any input gives a defined result.
QByteArray decipher(QByteArrayView field);

// decipher() straight into text (each code through the one Windows-1252
// table, shift sequences read back into their characters), without an
// intermediate byte array.
QString decipherText(QByteArrayView field);

// Appends decipherText(field) to `out`, at most `maxChars` characters of it
// (all when negative).
void appendDecipheredText(QString& out, QByteArrayView field, qsizetype maxChars = -1);

// decipherText(field) == text, without building the text.
bool decipheredEquals(QByteArrayView field, QStringView text);

} // namespace zarn
