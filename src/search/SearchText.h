#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

#include <vector>

namespace zarn {

// How a search compares texts: every text is folded once into a form
// without case or accents (the list order's sort key, store/TextOrder.h:
// "Müller" and "MULLER" both become "muller", "Café" becomes "cafe"), kept as
// UTF-8, and a query word matches wherever its folded form occurs. Line
// breaks and other control codes fold to a blank, so they never take part in
// a match and the separators below cannot occur in a folded text.

// Between two fields of one record's folded text, and after its last.
inline constexpr char kFieldEnd = '\x1f';

// Appends the folded form of `text`.
void appendFolded(QStringView text, QByteArray& out);
QByteArray folded(QStringView text);

// Folded texts that remember what folding left out, so each original can
// be read back: which 7-bit letters were capitals (a bit per byte), and
// each other character whose folded form is not its own UTF-8 (an accented
// letter, a capital of another script, a line break). Holding this costs
// little more than the folded text, where keeping the originals beside it
// would double it.
class FoldedTexts
{
public:
    // Folds one text onto the end.
    void append(QStringView text);
    // Folds one enciphered field onto the end, deciphering it on the way.
    void appendStoredField(QByteArrayView field);
    // Folds a field stored as typed (Windows-1252; with `shifts`, also
    // shift sequences) onto the end.
    enum class Shifts { Plain, Decoded };
    void appendTypedField(QByteArrayView field, Shifts shifts);
    // Ends a field (kFieldEnd).
    void endField();
    // 7-bit bytes that stand as they are (digits, say).
    void appendPlain(QByteArrayView ascii);

    const QByteArray& bytes() const { return m_folded; }
    qsizetype size() const { return m_folded.size(); }

    // The original text of the folded bytes [from, to); with `charAt`, also
    // for each of those bytes the index of the character it came from.
    QString original(qsizetype from, qsizetype to, std::vector<qint32>* charAt = nullptr) const;

    void clear();
    void reserve(qsizetype bytes);
    void squeeze();
    qsizetype memoryBytes() const;

private:
    struct Changed
    {
        quint32 at;    // where its folded form begins
        char32_t code; // the character as it was
        quint8 length; // the bytes of its folded form
    };
    void appendCode(char32_t code);
    void markCapital(qsizetype at);

    QByteArray m_folded;
    std::vector<quint64> m_capitals;
    std::vector<Changed> m_changed;
};

// A typed query: the words that must all occur in a record. A word made of
// digits and the marks people put between them ("555-1234", "(030)",
// "+49") may also match its digits alone, so a phone number is found
// with or without its separators.
class SearchQuery
{
public:
    SearchQuery() = default;
    static SearchQuery parse(QStringView typed);

    // Each word: its folded forms, any of which may match; the first is the
    // word as typed.
    const QList<QList<QByteArray>>& words() const { return m_words; }
    bool isEmpty() const { return m_words.isEmpty(); }

    // Whether every record that matches this query matches `wider` too, so
    // a search for this query may look only at `wider`'s results.
    bool narrows(const SearchQuery& wider) const;

    // Whether the folded text `hay` holds every word.
    bool matches(QByteArrayView hay) const;

private:
    QList<QList<QByteArray>> m_words;
};

// The digits of `text` alone ("(030) 12-34" gives "0301234").
QByteArray digitsOf(QStringView text);

// A short piece of `text` around the first place where one of the query's
// words occurs: about `context` characters either side, line breaks shown
// as blanks, "…" where the text was cut. Empty when no word occurs in it.
QString excerptAround(QStringView text, const SearchQuery& query, int context = 30);
// The same for a text whose folded form is at hand: `fold`, and for each of
// its bytes the index in `text` of the character it came from.
QString excerptIn(QStringView text, QByteArrayView fold, const std::vector<qint32>& charAt,
                  const SearchQuery& query, int context = 30);

} // namespace zarn
