/*
 * Keeps what an import could not store as an ordered list of kinds, keyed by their many-form text,
 * with one running count each, and turns both those kinds and an import's tallies into the lines
 * the user reads. Only add creates kinds; addHad and merge pass through it. lines() picks the
 * one-form or the many-form per kind by its count.
 */
#include "interop/ImportReport.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn {

void Losses::add(const QString& one, const QString& many, int count)
{
    // A zero or negative count adds no kind, so lines() never shows a line such as "0 contacts had
    // ...".
    if (count <= 0)
        return;
    for (Kind& k : m_kinds) {
        // Kinds match on the many-form alone. A later add with the same many-form but a different
        // one-form keeps the first one-form.
        if (k.many == many) {
            k.count += count;
            return;
        }
    }
    m_kinds.append({one, many, count});
}

void Losses::addHad(const QString& nounOne, const QString& nounMany, const QString& what, int count)
{
    // %1 stays in both templates for lines() to fill; e.g. addHad("contact", "contacts", "a
    // photo", 3) later reads "3 contacts had a photo".
    add(u"%1 "_s + nounOne + u" had "_s + what, u"%1 "_s + nounMany + u" had "_s + what, count);
}

void Losses::merge(const Losses& other)
{
    for (const Kind& k : other.m_kinds)
        add(k.one, k.many, k.count);
}

QStringList Losses::lines() const
{
    QStringList out;
    for (const Kind& k : m_kinds)
        out.append((k.count == 1 ? k.one : k.many).arg(k.count));
    return out;
}

int Losses::count(const QString& many) const
{
    for (const Kind& k : m_kinds)
        if (k.many == many)
            return k.count;
    return 0;
}

QStringList ImportReport::lines(const QString& nounOne, const QString& nounMany) const
{
    // With added 1 and nouns "contact"/"contacts" this begins "Added 1 contact".
    QString head = u"Added %1 %2"_s.arg(added).arg(added == 1 ? nounOne : nounMany);
    if (addedAsNew > 0)
        head += u" (%1 under a new name)"_s.arg(addedAsNew);
    head += u", replaced %1, skipped %2, already there %3."_s.arg(replaced).arg(skipped).arg(unchanged);
    QStringList out{head};
    out += losses;
    return out;
}

} // namespace zarn
