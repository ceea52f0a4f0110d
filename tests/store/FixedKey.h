#pragma once

// The cipher of the two-program tests: every field enciphered with key 70,
// so the test can compute the bytes the driver writes.

#include "platform/Ansi.h"
#include "store/FieldCipher.h"

#include <QByteArray>
#include <QString>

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

} // namespace zarn::testing
