#pragma once

// What the driver and the tests that run it share: the cipher (every field
// enciphered with key 70, so a test can compute the bytes the driver
// writes) and the tests' file helpers.

#include "platform/Ansi.h"
#include "store/FieldCipher.h"
#include "store/RecordFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>

namespace zarn::testing {

inline QByteArray enciphered(const QString& text)
{
    static const FoldTable fold = [] {
        FoldTable t;
        InitFoldTable(t);
        return t;
    }();
    return encipher(toAnsi(text), 70, fold);
}

// A record line of enciphered fields, as the driver writes it.
inline QByteArray line(const QStringList& fields)
{
    Record r;
    for (const QString& f : fields)
        r.append(Field::quotedText(enciphered(f)));
    return formatRecord(r);
}

inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces a file's content (a failed write fails the running test).
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace zarn::testing
