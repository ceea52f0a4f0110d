/*
 * Folds texts into a lowercase, accent-free UTF-8 form for searching, and maps matches in that
 * form back to the original characters. foldInto is the one folding loop. It folds 7-bit
 * characters inline, takes other BMP characters from a table built once from their sort keys, and
 * handles surrogate pairs and lone halves on the spot. Two callbacks report what folding loses.
 * appendFolded throws that away, while FoldedTexts keeps it as capital bits and an ordered list of
 * changed characters, so original() can rebuild the text and a byte-to-character map for
 * excerptIn. SearchQuery turns typed words into folded forms that matches() and narrows() test by
 * substring.
 */
#include "search/SearchText.h"

#include "platform/Ansi.h"
#include "store/FieldCipher.h"
#include "store/TextCode.h"
#include "store/TextOrder.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Control codes below 0x20 and DEL become a blank, so line breaks and kFieldEnd never survive
// folding. A to Z become lowercase, and every other 7-bit character stays as it is.
char foldedAscii(char16_t c)
{
    if (c < 0x20 || c == 0x7f)
        return ' ';
    if (c >= u'A' && c <= u'Z')
        return char(c + (u'a' - u'A'));
    return char(c);
}

// Encodes UTF-16 as UTF-8, folding 7-bit characters on the way, and joins a valid surrogate pair
// into one 4-byte sequence. Example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
void appendUtf8(QStringView text, QByteArray& out)
{
    const char16_t* d = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = d[i];
        if (c < 0x80) {
            out.append(foldedAscii(char16_t(c)));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(d[i + 1]))
            c = QChar::surrogateToUcs4(char16_t(c), d[++i]);
        else if (QChar::isSurrogate(c))
            c = 0xFFFD; // a lone half of a pair
        // Only the lead byte and the middle continuation bytes are written here. The last byte,
        // 0x80|(c & 0x3F), is appended after this block for all three lengths.
        if (c < 0x800) {
            out.append(char(0xC0 | (c >> 6)));
        } else if (c < 0x10000) {
            out.append(char(0xE0 | (c >> 12)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
        } else {
            out.append(char(0xF0 | (c >> 18)));
            out.append(char(0x80 | ((c >> 12) & 0x3F)));
            out.append(char(0x80 | ((c >> 6) & 0x3F)));
        }
        out.append(char(0x80 | (c & 0x3F)));
    }
}

// A plain byte substring search, so an empty needle is found in any hay.
bool contains(QByteArrayView hay, const QByteArray& needle)
{
    return std::string_view(hay.data(), size_t(hay.size())).find(std::string_view(needle.data(), size_t(needle.size())))
           != std::string_view::npos;
}

// Marks that may stand between the digits of a phone number; in parse, a word made only of these
// and digits also gets a digits-only form.
bool isPhoneMark(char16_t c)
{
    return c == u'-' || c == u'.' || c == u'/' || c == u'(' || c == u')' || c == u'+';
}

// The folded form of every character of the Basic Multilingual Plane,
// worked out once: its UTF-8 bytes, and whether they are the character's
// own.
class FoldTable
{
public:
    // Where the character's folded bytes begin in m_pool and how many there are. `same` is true
    // when the folded form is the character itself, so nothing needs recording for original().
    struct Entry
    {
        quint32 offset = 0;
        quint8 length = 0;
        bool same = true;
    };

    // Built on the first call. The function-local static is initialised once, even when several
    // threads call at the same time.
    static const FoldTable& get()
    {
        static const FoldTable table;
        return table;
    }

    // Only characters from 0x80 up that are not surrogates hold built entries; the others keep the
    // defaults, and foldInto never looks them up.
    const Entry& operator[](char16_t c) const { return m_entries[c]; }
    const char* bytes(const Entry& e) const { return m_pool.constData() + e.offset; }

private:
    // Every key's UTF-8 goes into one shared pool, so an entry is only an offset and a length. A
    // character whose key is empty gets length 0 with same false, so folding reports it as changed
    // with no bytes.
    FoldTable()
        : m_entries(0x10000)
    {
        QString key;
        QByteArray utf8;
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (QChar::isSurrogate(c))
                continue;
            key.clear();
            const QChar ch{char16_t(c)};
            appendSortKey(QStringView(&ch, 1), key);
            utf8.clear();
            appendUtf8(key, utf8);
            Entry& e = m_entries[c];
            e.offset = quint32(m_pool.size());
            e.length = quint8(utf8.size());
            // The key is compared with the character itself, not with bytes. "é" folding to "e" is
            // not same, so its original must be recorded.
            e.same = key.size() == 1 && key.at(0) == ch;
            m_pool.append(utf8);
        }
    }

    std::vector<Entry> m_entries;
    QByteArray m_pool;
};

// Folds `text` onto `out`, telling `changed` of each character whose folded
// form is not its own UTF-8 (where it begins, the character, how many
// bytes it became) and `capital` of each 7-bit capital.
template<typename Changed, typename Capital>
void foldInto(QStringView text, QByteArray& out, Changed&& changed, Capital&& capital)
{
    const char16_t* d = text.utf16();
    const qsizetype n = text.size();
    const FoldTable& table = FoldTable::get();
    // Folding appends. The offsets passed to the callbacks are absolute positions in `out`,
    // counting any bytes it held before, and FoldedTexts stores them as such.
    qsizetype at = out.size();
    // One byte per UTF-16 unit up front means pure ASCII never reallocates. room() grows by half
    // again plus 16 and refreshes `o`, because a resize may move the buffer.
    out.resize(at + n); // most characters take one byte; grown when not
    char* o = out.data();
    const auto room = [&](qsizetype more) {
        if (at + more > out.size()) {
            out.resize(std::max(at + more, out.size() + out.size() / 2 + 16));
            o = out.data();
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = d[i];
        if (u < 0x80) {
            room(1);
            if (u < 0x20 || u == 0x7f) {
                // Reported with length 1 so original() can give back the control code that the
                // blank stands for.
                changed(at, char32_t(u), 1);
                o[at++] = ' ';
            } else if (u >= u'A' && u <= u'Z') {
                // Reported before the byte is written, at the offset the lowercase letter is about
                // to take.
                capital(at);
                o[at++] = char(u + (u'a' - u'A'));
            } else {
                o[at++] = char(u);
            }
            continue;
        }
        if (!QChar::isSurrogate(u)) {
            const FoldTable::Entry& e = table[u];
            room(e.length);
            if (!e.same)
                changed(at, char32_t(u), e.length);
            std::memcpy(o + at, table.bytes(e), e.length);
            at += e.length;
            continue;
        }
        // The table covers only the BMP, so a valid pair is folded from its sort key here, in
        // thread-local buffers that keep their allocation between calls. It counts as changed
        // unless its key is the same two units.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(d[i + 1])) {
            thread_local QString key;
            thread_local QByteArray utf8;
            key.clear();
            utf8.clear();
            appendSortKey(text.sliced(i, 2), key);
            appendUtf8(key, utf8);
            const char32_t c = QChar::surrogateToUcs4(u, d[i + 1]);
            ++i;
            room(utf8.size());
            if (key != text.sliced(i - 1, 2))
                changed(at, c, int(utf8.size()));
            std::memcpy(o + at, utf8.constData(), size_t(utf8.size()));
            at += utf8.size();
            continue;
        }
        // A lone half of a pair: folded to the replacement character.
        room(3);
        // Recorded with length 3 so original() returns the lone half, not U+FFFD.
        changed(at, char32_t(u), 3);
        o[at++] = char(0xEF);
        o[at++] = char(0xBF);
        o[at++] = char(0xBD);
    }
    // Drops whatever is left of the up-front reservation.
    out.truncate(at);
}

} // namespace

// Folds exactly as FoldedTexts::append does, but keeps nothing of what folding lost.
void appendFolded(QStringView text, QByteArray& out)
{
    foldInto(text, out, [](qsizetype, char32_t, int) {}, [](qsizetype) {});
}

QByteArray folded(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    appendFolded(text, out);
    return out;
}

// Only ASCII 0 to 9 are kept; digits of other scripts are dropped.
QByteArray digitsOf(QStringView text)
{
    QByteArray out;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            out.append(char(c.unicode()));
    return out;
}

// Words are runs of non-space characters, and each becomes a list of forms. Example: "(030) 555"
// gives {"(030)", "030"} and {"555"}, because "555" folded equals its digits. A word whose list
// equals one already taken is skipped, so "Anna anna" gives one word.
SearchQuery SearchQuery::parse(QStringView typed)
{
    SearchQuery query;
    qsizetype i = 0;
    const qsizetype n = typed.size();
    while (i < n) {
        while (i < n && typed.at(i).isSpace())
            ++i;
        const qsizetype from = i;
        while (i < n && !typed.at(i).isSpace())
            ++i;
        // Reached only when blanks run to the end of the text.
        if (i == from)
            break;
        const QStringView word = typed.sliced(from, i - from);
        QList<QByteArray> forms{folded(word)};
        // An empty form would match every text, so such a word is left out.
        if (forms.first().isEmpty())
            continue; // nothing but accents typed on their own
        const bool phoneLike = std::all_of(word.begin(), word.end(), [](QChar c) {
            return (c >= u'0' && c <= u'9') || isPhoneMark(c.unicode());
        });
        if (phoneLike) {
            const QByteArray digits = digitsOf(word);
            // A word made only of marks, such as "-", has no digits and keeps just its folded
            // form.
            if (!digits.isEmpty() && digits != forms.first())
                forms.append(digits);
        }
        if (!query.m_words.contains(forms))
            query.m_words.append(forms);
    }
    return query;
}

// Example: "smith" narrows "smi", because "smith" holds "smi", but "smi" does not narrow "smith".
// A wider query with no words is narrowed by any query.
bool SearchQuery::narrows(const SearchQuery& wider) const
{
    // Each word of the wider query must follow from one of ours: whatever
    // form of ours matches holds one of its forms.
    return std::all_of(wider.m_words.begin(), wider.m_words.end(), [this](const QList<QByteArray>& theirs) {
        return std::any_of(m_words.begin(), m_words.end(), [&theirs](const QList<QByteArray>& ours) {
            return std::all_of(ours.begin(), ours.end(), [&theirs](const QByteArray& form) {
                return std::any_of(theirs.begin(), theirs.end(),
                                   [&form](const QByteArray& t) { return contains(form, t); });
            });
        });
    });
}

// Each word must occur through any one of its forms. A query with no words matches every text.
bool SearchQuery::matches(QByteArrayView hay) const
{
    return std::all_of(m_words.begin(), m_words.end(), [hay](const QList<QByteArray>& forms) {
        return std::any_of(forms.begin(), forms.end(), [hay](const QByteArray& f) { return contains(hay, f); });
    });
}

// Each character, or whole surrogate pair, is folded alone so its bytes can be tagged with its
// index. A character that folds to nothing adds no bytes and no index.
QString excerptAround(QStringView text, const SearchQuery& query, int context)
{
    // The folded text with, for each of its bytes, the character it came
    // from: a match is found in the folded text and cut from the original.
    QByteArray fold;
    std::vector<qint32> from;
    fold.reserve(text.size());
    from.reserve(size_t(text.size()));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        const qsizetype before = fold.size();
        appendFolded(text.sliced(i, width), fold);
        // Example: "éa" folds to "ea" with from {0, 1}; a character folding to two bytes adds its
        // index twice.
        from.insert(from.end(), size_t(fold.size() - before), qint32(i));
        i += width;
    }
    return excerptIn(text, fold, from, query, context);
}

// Takes the earliest byte offset where any form of any word occurs; on a tie, the form found first
// keeps it. The match is mapped through `from` to character indexes and widened by `context`
// either side. The cut is then moved to a nearby blank or to the text's end.
QString excerptIn(QStringView text, QByteArrayView fold, const std::vector<qint32>& from,
                  const SearchQuery& query, int context)
{
    const qsizetype n = text.size();
    const std::string_view hay(fold.data(), size_t(fold.size()));
    size_t best = std::string_view::npos;
    size_t bestEnd = 0;
    for (const QList<QByteArray>& forms : query.words()) {
        for (const QByteArray& f : forms) {
            const size_t at = hay.find(std::string_view(f.constData(), size_t(f.size())));
            if (at != std::string_view::npos && at < best) {
                best = at;
                bestEnd = at + size_t(f.size());
            }
        }
    }
    if (best == std::string_view::npos)
        return QString();
    const qsizetype matchFrom = from[best];
    // The index of the character holding the match's last byte, plus one, so a match ending inside
    // a multi-byte fold takes in its whole character.
    const qsizetype matchTo = from[bestEnd - 1] + 1;
    qsizetype start = std::max<qsizetype>(0, matchFrom - context);
    qsizetype end = std::min<qsizetype>(n, matchTo + context);
    // Whole words where a blank lies near the cut; all of the text where
    // little of it would be left out.
    const qsizetype slack = std::max(1, context / 3);
    // Near the start, the whole beginning is shown rather than an ellipsis hiding a few
    // characters. The search for a blank stops at the match, so it is never cut into.
    if (start <= slack) {
        start = 0;
    } else {
        for (qsizetype i = start; i < std::min(matchFrom, start + slack); ++i)
            if (text.at(i).isSpace()) {
                start = i + 1;
                break;
            }
    }
    if (n - end <= slack) {
        end = n;
    } else {
        for (qsizetype i = end; i > std::max(matchTo, end - slack); --i)
            if (text.at(i - 1).isSpace()) {
                // The cut falls before the blank, so the excerpt does not end in a space.
                end = i - 1;
                break;
            }
    }
    // A cut that fell between the halves of a pair moves outward to take in the whole pair.
    if (start > 0 && text.at(start).isLowSurrogate())
        --start;
    if (end < n && text.at(end).isLowSurrogate())
        ++end;
    QString out;
    out.reserve(end - start + 2);
    if (start > 0)
        out.append(u'…');
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' && i + 1 < end && text.at(i + 1) == u'\n')
            continue; // CR LF shows as one blank
        // Other control codes show as a blank, as they fold.
        out.append(c.unicode() < 0x20 || c.unicode() == 0x7f ? QChar(u' ') : c);
    }
    if (end < n)
        out.append(u'…');
    return out;
}

// One bit per folded byte, 64 to a word. The vector grows to the word needed, or to twice its
// words if that is more but still within the capacity already held. A reserve() made up front is
// therefore used without reallocating, and new words start at zero.
void FoldedTexts::markCapital(qsizetype at)
{
    const size_t word = size_t(at) / 64;
    if (word >= m_capitals.size())
        m_capitals.resize(std::max(word + 1, std::min(m_capitals.capacity(), m_capitals.size() * 2)));
    m_capitals[word] |= quint64(1) << (at % 64);
}

// Entries are pushed in rising offset order because folding only appends, and original() depends
// on that order for its binary search. Several entries can share an offset when characters fold to
// nothing.
void FoldedTexts::append(QStringView text)
{
    foldInto(text, m_folded, [this](qsizetype at, char32_t code, int length) {
        m_changed.push_back({quint32(at), code, quint8(length)});
    }, [this](qsizetype at) { markCapital(at); });
}

// Goes through append, so a single code point gets the same Changed entry or capital bit it would
// get inside a text. A code beyond the BMP goes in as a surrogate pair.
void FoldedTexts::appendCode(char32_t code)
{
    if (QChar::requiresSurrogates(code)) {
        const char16_t pair[2] = {QChar::highSurrogate(code), QChar::lowSurrogate(code)};
        append(QStringView(pair, 2));
    } else {
        const char16_t one = char16_t(code);
        append(QStringView(&one, 1));
    }
}

// The first byte is the key, and each stored byte is the character's byte plus that key, so a
// field of the key alone adds nothing. Printable 7-bit characters are written straight into room
// made for the whole field. Any other byte is mapped through ansiChar, or becomes "?" when below
// the key, and is folded through appendCode.
void FoldedTexts::appendStoredField(QByteArrayView field)
{
    if (field.size() < 2)
        return;
    const int key = static_cast<unsigned char>(field[0]);
    const QByteArrayView stored = field.sliced(1);
    // A field with a shift sequence is read whole by the cipher's own rules.
    if (stored.contains(char(kShiftOut + key))) {
        thread_local QString text;
        text.resize(stored.size());
        QChar* d = text.data();
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const int c = static_cast<unsigned char>(stored[i]) - key;
            d[i] = c < 0 ? QChar(u'?') : ansiChar(static_cast<unsigned char>(c));
        }
        decodeShiftsInPlace(text);
        append(text);
        return;
    }
    qsizetype at = m_folded.size();
    m_folded.resize(at + stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const int c = static_cast<unsigned char>(stored[i]) - key;
        if (c >= 0x20 && c < 0x7f) {
            if (c >= 'A' && c <= 'Z') {
                markCapital(at);
                m_folded.data()[at++] = char(c + ('a' - 'A'));
            } else {
                m_folded.data()[at++] = char(c);
            }
            continue;
        }
        // The spare room is cut first because append folds at the current end of m_folded.
        // Otherwise the code would land after the unused bytes, and its Changed offset would be
        // wrong.
        m_folded.truncate(at);
        appendCode(c < 0 ? char32_t(u'?') : char32_t(ansiChar(static_cast<unsigned char>(c)).unicode()));
        at = m_folded.size();
        // Room is made again for the stored bytes still to come, one each, and trimmed after the
        // loop.
        m_folded.resize(at + stored.size() - i - 1);
    }
    m_folded.truncate(at);
}

void FoldedTexts::appendTypedField(QByteArrayView field, Shifts shifts)
{
    // Printable 7-bit bytes, the usual case, fold where they stand.
    const bool plain = std::all_of(field.begin(), field.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    // Any other byte sends the whole field through fromAnsi, and through decodeShifts when
    // `shifts` asks for it, then through the full fold.
    if (!plain) {
        append(shifts == Shifts::Decoded ? decodeShifts(fromAnsi(field)) : fromAnsi(field));
        return;
    }
    qsizetype at = m_folded.size();
    m_folded.resize(at + field.size());
    char* d = m_folded.data();
    for (char c : field) {
        if (c >= 'A' && c <= 'Z') {
            markCapital(at);
            c = char(c + ('a' - 'A'));
        }
        d[at++] = c;
    }
}

void FoldedTexts::endField()
{
    // Folding turns every control code into a blank, so no folded query form holds this byte, and
    // no match can reach across two fields.
    m_folded.append(kFieldEnd);
}

void FoldedTexts::appendPlain(QByteArrayView ascii)
{
    // These bytes get no capital bits and no Changed entries, so original() gives them back byte
    // for byte.
    m_folded.append(ascii);
}

// Each character comes from the next Changed entry when one starts at the current byte. Otherwise
// it is rebuilt: a 7-bit byte with its capital bit set is raised back to a capital, and a lead
// byte from 0x80 up is decoded at the length its top bits give. Example: "Café" folded to "cafe",
// with a capital bit at 0 and Changed{3, é, 1}, comes back as "Café".
QString FoldedTexts::original(qsizetype from, qsizetype to, std::vector<qint32>* charAt) const
{
    if (charAt) {
        charAt->clear();
        charAt->reserve(size_t(to - from));
    }
    const auto mark = [&](qsizetype bytes, qsizetype at) {
        if (charAt)
            charAt->insert(charAt->end(), size_t(bytes), qint32(at));
    };
    QString out;
    out.reserve(to - from);
    auto change = std::lower_bound(m_changed.begin(), m_changed.end(), quint32(from),
                                   [](const Changed& c, quint32 at) { return c.at < at; });
    const char* const d = m_folded.constData();
    qsizetype p = from;
    // The second half also takes a character that folded to nothing sitting exactly at `to`, so a
    // range that ends against it still gives it back.
    while (p < to || (change != m_changed.end() && change->at == p && change->length == 0 && p == to)) {
        if (change != m_changed.end() && change->at == p) {
            // Every byte of the folded form maps to the character's index in `out`; a pair maps to
            // its high half, as excerptAround does.
            mark(change->length, out.size());
            if (QChar::requiresSurrogates(change->code)) {
                out.append(QChar(QChar::highSurrogate(change->code)));
                out.append(QChar(QChar::lowSurrogate(change->code)));
            } else {
                out.append(QChar(char16_t(change->code)));
            }
            p += change->length;
            ++change;
            continue;
        }
        const auto c = static_cast<unsigned char>(d[p]);
        if (c < 0x80) {
            const bool capital = size_t(p) / 64 < m_capitals.size() && (m_capitals[size_t(p) / 64] >> (p % 64)) & 1;
            mark(1, out.size());
            out.append(QChar(char16_t(capital ? c - ('a' - 'A') : c)));
            ++p;
            continue;
        }
        // A character that folds to itself: its own UTF-8.
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // Clipped at `to`, so a range ending inside a character reads no further.
        mark(std::min<qsizetype>(length, to - p), out.size());
        out.append(QString::fromUtf8(d + p, std::min<qsizetype>(length, to - p)));
        p += length;
    }
    return out;
}

void FoldedTexts::clear()
{
    m_folded.clear();
    m_capitals.clear();
    m_changed.clear();
}

void FoldedTexts::reserve(qsizetype bytes)
{
    m_folded.reserve(bytes);
    m_capitals.reserve(size_t(bytes) / 64 + 1);
}

// Example: 16000 folded bytes in a capacity of 16900 keep their 900 spare bytes, because 900 is
// under 16000/16 = 1000.
void FoldedTexts::squeeze()
{
    // Room left over from a guess that was too large goes; a little is
    // not worth copying everything for.
    if (m_folded.capacity() - m_folded.size() > m_folded.size() / 16)
        m_folded.squeeze();
    // The capital words are set to cover exactly the folded bytes, dropping words that markCapital
    // grew ahead.
    m_capitals.resize(size_t(m_folded.size()) / 64 + 1);
    m_capitals.shrink_to_fit();
    m_changed.shrink_to_fit();
}

qsizetype FoldedTexts::memoryBytes() const
{
    // Capacities rather than sizes, so reserved but unused room is counted too.
    return m_folded.capacity() + qsizetype(m_capitals.capacity() * sizeof(quint64) + m_changed.capacity() * sizeof(Changed));
}

} // namespace zarn
