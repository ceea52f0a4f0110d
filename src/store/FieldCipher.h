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

// A text enciphered for storage, and whether characters had to be folded
// to their 7-bit look-alikes on the way (the caller tells the user).
struct Enciphered
{
    QByteArray field;
    bool folded = false;
};

// Enciphers a text with a key drawn afresh: the text becomes its 8-bit
// codes (a character without one counts as a high character), and every
// code from 128 on is folded.
Enciphered encipherText(const QString& text, Random& random, const Clock& clock, const FoldTable& fold);

// The plain text of a stored field. A damaged character (below the key)
// comes back as "?", so any input gives a defined result.
QByteArray decipher(QByteArrayView field);

// decipher() straight into text (each code through the one Windows-1252
// table), without an intermediate byte array.
QString decipherText(QByteArrayView field);

// Appends decipherText(field) to `out`, at most `maxChars` characters of it
// (all when negative), without a text of its own.
void appendDecipheredText(QString& out, QByteArrayView field, qsizetype maxChars = -1);

// decipherText(field) == text, without building the text.
bool decipheredEquals(QByteArrayView field, QStringView text);

} // namespace zarn
