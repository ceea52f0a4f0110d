#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace zarn {

// The character sets a file to import may come in. Files Zarn writes are
// UTF-8.
enum class FileEncoding { Utf8, Utf16LE, Utf16BE, Windows1252 };

// How a whole file is encoded: its byte order mark says so; without one,
// text that is valid UTF-8 is UTF-8 and anything else is taken as
// Windows-1252, what older programs on that system write.
FileEncoding detectEncoding(QByteArrayView bytes);

// The file's bytes as text (the byte order mark left out).
QString decodeFile(QByteArrayView bytes);

// The bytes as UTF-8 without a byte order mark: a UTF-16 or Windows-1252
// file converted, a UTF-8 file as it is.
QByteArray toUtf8File(QByteArrayView bytes);

bool isValidUtf8(QByteArrayView bytes);

// Bytes in a named character set ("UTF-8", "ISO-8859-1", "windows-1252",
// "Shift_JIS", ...); nullopt when the name is not known.
std::optional<QString> decodeCharset(QByteArrayView bytes, QByteArrayView charset);

// One of CR LF, a lone CR or a lone LF becomes `lineBreak`.
QString normalizeLineBreaks(const QString& text, const QString& lineBreak);

} // namespace zarn
