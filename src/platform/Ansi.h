#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zarn {

// Record files hold 8-bit Windows-1252 text. This is the one converter
// between those bytes and QString; nothing else may convert implicitly.

// The byte that stands for a character with no Windows-1252 code. It is one
// of the five codes the code page leaves undefined, so it counts as a high
// character and the cipher folds it to "?".
inline constexpr char kUnmappable = '\x81';

enum class Unmappable { AsQuestionMark, AsHighCharacter };

QByteArray toAnsi(const QString& text, Unmappable mode = Unmappable::AsQuestionMark);
QString fromAnsi(QByteArrayView bytes);

// Codes 0x80..0x9F; the five undefined codes keep their C1 control
// characters, as the system's converter does, so all 256 codes round-trip.
inline constexpr char16_t kAnsiHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The character of one code (0..255). Inline: the cipher calls it for every
// character it reads.
inline QChar ansiChar(unsigned char code)
{
    if (code >= 0x80 && code < 0xA0)
        return QChar(kAnsiHighTable[code - 0x80]);
    return QChar(char16_t(code));
}

} // namespace zarn
