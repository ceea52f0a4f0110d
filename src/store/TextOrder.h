#pragma once

#include <QString>
#include <QStringView>

namespace zarn {

// The order in which lists show texts: alphabetical without regard to case
// or accents, then by the exact text.
//
// A text's sort key has every letter in a form without case: A-Z become
// a-z as they always did (so 7-bit texts keep their order exactly), a
// Latin or Greek letter with accents becomes its bare letter ("É" and "é"
// sort with "e", "Ά" with "α"), "ß" reads as "ss", "æ" as "ae", "œ" as
// "oe", "ø" as "o", and Cyrillic "ё" as "е". Other scripts keep their
// letters case-folded in code order, which is their alphabet's order
// (Cyrillic, Greek, Hebrew, Arabic) or the radical-and-stroke order of the
// Han characters. Combining accents typed on their own are left out.
void appendSortKey(QStringView text, QString& out);
QString sortKey(QStringView text);

// a before b in list order: their sort keys, then their exact texts.
bool textLess(QStringView a, QStringView b);

} // namespace zarn
