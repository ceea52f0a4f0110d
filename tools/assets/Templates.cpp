/*
 * Builds the six new-user template files in memory, each a single record rendered by formatRecord:
 * an enciphered title, a bare settings field, or rows of placeholder fields.
 */
#include "assets/Templates.h"

#include "store/FieldCipher.h"
#include "store/RecordFile.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn::assets {

namespace {

// 'F': a fixed key keeps the build reproducible; any key deciphers alike.
constexpr int kTitleKey = 70;

Record dummies(int count)
{
    return Record(count, Field::quotedText(QByteArray(kDummy)));
}

} // namespace

QList<TemplateFile> templateFiles()
{
    FoldTable fold;
    // The fold table is filled here, before encipher reads it.
    InitFoldTable(fold);
    const QByteArray title = encipher("ZARN Default Title", kTitleKey, fold);

    Record todo = dummies(2);
    // The to-do template ends in a bare "0" after its two placeholders.
    todo.append(Field::bare("0"_ba));

    return {
        {u"title.def"_s, formatRecord({Field::quotedText(title)})},
        {u"conf.def"_s, formatRecord({Field::bare("111"_ba)})},
        {u"memo.def"_s, formatRecord(dummies(2))},
        {u"address.def"_s, formatRecord(dummies(10))},
        {u"todo.def"_s, formatRecord(todo)},
        {u"logbook.def"_s, formatRecord(dummies(2))},
    };
}

} // namespace zarn::assets
