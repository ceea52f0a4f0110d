#include "platform/Ansi.h"

#include <QHash>

namespace zarn {

namespace {

// Codes 0x80..0x9F; the five undefined codes keep their C1 control
// characters, as the system's converter does, so all 256 codes round-trip.
constexpr char16_t kHighTable[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

const QHash<char16_t, char>& reverseTable()
{
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        for (int i = 0; i < 32; ++i)
            t.insert(kHighTable[i], char(0x80 + i));
        return t;
    }();
    return table;
}

} // namespace

QChar ansiChar(unsigned char code)
{
    if (code >= 0x80 && code < 0xA0)
        return QChar(kHighTable[code - 0x80]);
    return QChar(char16_t(code));
}

QByteArray toAnsi(const QString& text, Unmappable mode)
{
    QByteArray out;
    out.reserve(text.size());
    const char replacement = mode == Unmappable::AsHighCharacter ? kUnmappable : '?';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text.at(i).unicode();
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
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = ansiChar(static_cast<unsigned char>(bytes[i]));
    return out;
}

} // namespace zarn
