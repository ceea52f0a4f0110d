/*
 * Converts between QString and Windows-1252 bytes. Codes below 0x80 and from 0xA0 to 0xFF keep
 * their code point, while 0x80..0x9F go through kAnsiHighTable, inverted once for encoding.
 */
#include "platform/Ansi.h"

#include <QHash>

namespace zarn {

namespace {

const QHash<char16_t, char>& reverseTable()
{
    // Built on first use and kept for the process; static initialisation runs once even if two
    // threads call this together.
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        for (int i = 0; i < 32; ++i)
            t.insert(kAnsiHighTable[i], char(0x80 + i));
        return t;
    }();
    return table;
}

} // namespace

QByteArray toAnsi(const QString& text, Unmappable mode)
{
    QByteArray out;
    out.reserve(text.size());
    // Under AsHighCharacter an unmappable character becomes kUnmappable (0x81), otherwise '?'.
    const char replacement = mode == Unmappable::AsHighCharacter ? kUnmappable : '?';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
        // The identity ranges: for example U+00E9 becomes byte 0xE9, while U+20AC is looked up and
        // becomes 0x80.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        const auto it = reverseTable().constFind(u);
        if (it != reverseTable().constEnd()) {
            out.append(it.value());
            continue;
        }
        // A surrogate pair is one character and gets one replacement.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        out.append(replacement);
    }
    return out;
}

QString fromAnsi(QByteArrayView bytes)
{
    // One QChar per byte, so the result is exactly as long as the input.
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = ansiChar(static_cast<unsigned char>(bytes[i]));
    return out;
}

} // namespace zarn
