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

// The character of one code (0..255).
QChar ansiChar(unsigned char code);

} // namespace zarn
