#include "store/TextOrder.h"

namespace zarn {

namespace {

bool decomposesToItsLetter(char32_t c)
{
    return (c >= 0x00C0 && c <= 0x024F)    // Latin-1 and Latin Extended
           || (c >= 0x1E00 && c <= 0x1EFF) // Latin Extended Additional
           || (c >= 0x0370 && c <= 0x03FF) // Greek
           || (c >= 0x1F00 && c <= 0x1FFF) // Greek Extended
           || c == 0x0400 || c == 0x0401 || c == 0x0450 || c == 0x0451; // Ѐ Ё ѐ ё
}

// The bare letter of an accented one: its canonical decomposition's first
// character, taken until nothing decomposes further.
char32_t bareLetter(char32_t c)
{
    while (decomposesToItsLetter(c) && QChar::decompositionTag(c) == QChar::Canonical) {
        const QString parts = QChar::decomposition(c);
        if (parts.isEmpty())
            break;
        c = parts.at(0).isHighSurrogate() && parts.size() > 1
                ? QChar::surrogateToUcs4(parts.at(0), parts.at(1))
                : char32_t(parts.at(0).unicode());
    }
    return c;
}

void appendCodePoint(QString& out, char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(char16_t(c)));
    }
}

} // namespace

void appendSortKey(QStringView text, QString& out)
{
    const char16_t* d = text.utf16();
    const qsizetype n = text.size();
    // The common case, a 7-bit text, is written straight into place.
    qsizetype ascii = 0;
    while (ascii < n && d[ascii] < 0x80)
        ++ascii;
    const qsizetype at = out.size();
    out.resize(at + ascii);
    QChar* o = out.data() + at;
    for (qsizetype i = 0; i < ascii; ++i)
        o[i] = QChar(d[i] >= u'A' && d[i] <= u'Z' ? char16_t(d[i] + (u'a' - u'A')) : d[i]);
    for (qsizetype i = ascii; i < n; ++i) {
        const char16_t u = d[i];
        if (u < 0x80) {
            out.append(QChar(u >= u'A' && u <= u'Z' ? char16_t(u + (u'a' - u'A')) : u));
            continue;
        }
        char32_t c = u;
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(d[i + 1]))
            c = QChar::surrogateToUcs4(u, d[++i]);
        if (QChar::category(c) == QChar::Mark_NonSpacing)
            continue;
        c = QChar::toCaseFolded(bareLetter(c));
        switch (c) {
        case 0x00DF: out.append(u"ss"); break; // ß
        case 0x1E9E: out.append(u"ss"); break; // capital ß, unfolded by the simple folding
        case 0x00E6: out.append(u"ae"); break; // æ
        case 0x0153: out.append(u"oe"); break; // œ
        case 0x00F8: out.append(u'o'); break;  // ø
        case 0x0142: out.append(u'l'); break;  // ł
        case 0x0111: out.append(u'd'); break;  // đ
        case 0x0131: out.append(u'i'); break;  // dotless ı
        case 0x03C2: out.append(QChar(0x03C3)); break; // final ς as σ
        default: appendCodePoint(out, c);
        }
    }
}

QString sortKey(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendSortKey(text, out);
    return out;
}

bool textLess(QStringView a, QStringView b)
{
    const int c = QStringView(sortKey(a)).compare(QStringView(sortKey(b)));
    return c != 0 ? c < 0 : a < b;
}

} // namespace zarn
