/*
 * Turns file bytes of unknown encoding into text. detectEncoding picks the encoding from a byte
 * order mark, then tries UTF-8, and falls back to Windows-1252. decodeFile and toUtf8File act on
 * that choice. decodeCharset decodes by a charset name instead. Output from UTF-16 and from Qt's
 * other decoders goes through wellFormed, which turns any lone surrogate into U+FFFD.
 */
#include "interop/TextCodec.h"

#include "platform/Ansi.h"

#include <QStringDecoder>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// False when fewer than `size` bytes exist, so callers may slice the mark off afterwards.
bool startsWith(QByteArrayView bytes, const char* mark, qsizetype size)
{
    return bytes.size() >= size && bytes.first(size) == QByteArrayView(mark, size);
}

} // namespace

// Rejects overlong forms, code points above U+10FFFF and surrogates, as well as bad byte patterns.
// For example, C0 80 decodes to 0, below the minimum of 0x80, and ED A0 80 decodes to U+D800; both
// fail.
bool isValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int follow;
        unsigned min;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) {
            follow = 1, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            follow = 2, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            follow = 3, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= follow; ++k) {
            // A sequence cut short by the end of the data fails too.
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += follow + 1;
    }
    return true;
}

FileEncoding detectEncoding(QByteArrayView bytes)
{
    if (startsWith(bytes, "\xEF\xBB\xBF", 3))
        return FileEncoding::Utf8;
    if (startsWith(bytes, "\xFF\xFE", 2))
        return FileEncoding::Utf16LE;
    if (startsWith(bytes, "\xFE\xFF", 2))
        return FileEncoding::Utf16BE;
    // Without a mark, empty or plain ASCII data counts as UTF-8; any invalid sequence makes the
    // whole file Windows-1252.
    return isValidUtf8(bytes) ? FileEncoding::Utf8 : FileEncoding::Windows1252;
}

namespace {

// A UTF-16 file may hold a half of a surrogate pair on its own, which is
// no character: it reads as U+FFFD, as a broken UTF-8 sequence does, so
// that what is imported can be written out again.
QString wellFormed(QString text)
{
    QChar* d = text.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // A high surrogate followed by a low one is a valid pair and is stepped over whole.
        if (d[i].isHighSurrogate() && i + 1 < n && d[i + 1].isLowSurrogate())
            ++i;
        else if (d[i].isSurrogate())
            d[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

QString decodeFile(QByteArrayView bytes)
{
    switch (detectEncoding(bytes)) {
    case FileEncoding::Utf8:
        // The mark is dropped, so the text does not begin with U+FEFF.
        return QString::fromUtf8(startsWith(bytes, "\xEF\xBB\xBF", 3) ? bytes.sliced(3) : bytes);
    case FileEncoding::Utf16LE: {
        QStringDecoder d(QStringConverter::Utf16LE);
        return wellFormed(d.decode(bytes.sliced(2)));
    }
    case FileEncoding::Utf16BE: {
        QStringDecoder d(QStringConverter::Utf16BE);
        return wellFormed(d.decode(bytes.sliced(2)));
    }
    case FileEncoding::Windows1252:
        return fromAnsi(bytes);
    }
    // Reached only for a value outside the four listed cases.
    return QString();
}

QByteArray toUtf8File(QByteArrayView bytes)
{
    // Valid UTF-8 is copied byte for byte, minus any mark, rather than decoded and re-encoded.
    if (detectEncoding(bytes) == FileEncoding::Utf8)
        return (startsWith(bytes, "\xEF\xBB\xBF", 3) ? bytes.sliced(3) : bytes).toByteArray();
    return decodeFile(bytes).toUtf8();
}

std::optional<QString> decodeCharset(QByteArrayView bytes, QByteArrayView charset)
{
    const QByteArray name = charset.toByteArray().trimmed().toLower();
    // A missing charset name is read as UTF-8.
    if (name.isEmpty() || name == "utf-8" || name == "utf8")
        return QString::fromUtf8(bytes);
    if (name == "windows-1252" || name == "cp1252" || name == "us-ascii" || name == "ascii")
        return fromAnsi(bytes);
    if (name == "iso-8859-1" || name == "latin1" || name == "latin-1")
        return QString::fromLatin1(bytes);
    // Any other name goes to Qt's decoder; nullopt when Qt does not know it.
    QStringDecoder decoder(name.constData());
    if (!decoder.isValid())
        return std::nullopt;
    return wellFormed(decoder.decode(bytes));
}

QString normalizeLineBreaks(const QString& text, const QString& lineBreak)
{
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // CR LF, a lone CR and a lone LF each become one `lineBreak`: "a\r\n\rb" gives "a", two
        // breaks, "b".
        if (c == u'\r') {
            if (i + 1 < n && text.at(i + 1) == u'\n')
                ++i;
            out += lineBreak;
        } else if (c == u'\n') {
            out += lineBreak;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace zarn
