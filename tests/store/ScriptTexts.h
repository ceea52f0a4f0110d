#pragma once

#include <QString>
#include <QTest>

// One text in each script a user may type, as rows of a data table with
// the column "text" (added by the caller).
inline void addScriptRows()
{
    using namespace Qt::Literals::StringLiterals;
    QTest::newRow("accented Latin") << u"Café Müller €5 — naïve Œuvre ß"_s;
    QTest::newRow("Greek") << u"Καλημέρα κόσμε ς"_s;
    QTest::newRow("Cyrillic") << u"Привет, Ёжик!"_s;
    QTest::newRow("CJK") << u"你好世界 日本語 한국어"_s;
    QTest::newRow("right to left") << u"שלום עליכם مرحبا"_s;
    QTest::newRow("emoji") << u"Cake 🎂 and 👍🏽 done"_s;
}
