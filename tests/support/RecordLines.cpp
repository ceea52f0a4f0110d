/*
 * Builds record lines byte for byte from plain text. Each line goes through formatRecord, and its
 * enciphered fields come from cipherField, which turns the ANSI form of the text into cipher text
 * using one shared fold table.
 */
#include "RecordLines.h"

#include "platform/Ansi.h"
#include "store/FieldCipher.h"
#include "store/RecordFile.h"

namespace zarn::testing {

namespace {

const FoldTable& foldTable()
{
    // Filled once by InitFoldTable on first use, then shared by every call.
    static const FoldTable table = [] {
        FoldTable t{};
        InitFoldTable(t);
        return t;
    }();
    return table;
}

} // namespace

QByteArray cipherField(const QString& text, int key)
{
    return encipher(toAnsi(text, Unmappable::AsHighCharacter), key, foldTable());
}

QByteArray memoLine(const QString& subject, const QString& text, int key)
{
    return formatRecord(
        {Field::quotedText(cipherField(subject, key)), Field::quotedText(cipherField(text, key))});
}

QByteArray taskLine(const QString& subject, const QString& text, QByteArrayView priority,
                    PriorityField form, int key)
{
    const QByteArray stored = priority.toByteArray();
    return formatRecord(
        {Field::quotedText(cipherField(subject, key)), Field::quotedText(cipherField(text, key)),
         form == PriorityField::Quoted ? Field::quotedText(stored) : Field::bare(stored)});
}

QByteArray logLine(const QString& title, const QString& text, int key)
{
    return formatRecord(
        {Field::quotedText(toAnsi(title)), Field::quotedText(cipherField(text, key))});
}

QByteArray contactLine(const QStringList& fields, int key, FieldKeys keys)
{
    // A wrong count ends the run instead of producing a short line.
    if (fields.size() != 10)
        qFatal("a contact has ten fields, not %d", int(fields.size()));
    constexpr qsizetype kAreaCode = 6;
    constexpr qsizetype kPhoneNum = 7;
    Record r;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString& value = fields.at(i);
        // With Rising, field i uses key + i, so field 2 under key 93 uses 95. The area code and
        // phone number never use a key.
        const int fieldKey = keys == FieldKeys::Rising ? key + int(i) : key;
        r.append(Field::quotedText(
            i == kAreaCode || i == kPhoneNum ? toAnsi(value) : cipherField(value, fieldKey)));
    }
    return formatRecord(r);
}

} // namespace zarn::testing
