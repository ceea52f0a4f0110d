#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace zarn::testing {

// Lines of the record files, byte for byte as the program writes them, with
// every enciphered field under a key given here: a test states the bytes it
// expects without going through the program's own cipher or its state, so
// the lines can be built anywhere, also in a _data() table.

// The key the program draws for every field under the test doubles: the
// scripted random number 0.5 gives 65 + floor(57 * 0.5).
inline constexpr int kDrawnKey = 93;

// The line each file starts with, which is also its template's content.
inline const QByteArray kMemoPlaceholder = QByteArrayLiteral("\"dummy\",\"dummy\"\r\n");
inline const QByteArray kContactPlaceholder =
    QByteArrayLiteral("\"dummy\",\"dummy\",\"dummy\",\"dummy\",\"dummy\",\"dummy\",\"dummy\","
                      "\"dummy\",\"dummy\",\"dummy\"\r\n");
inline const QByteArray kTaskPlaceholder = QByteArrayLiteral("\"dummy\",\"dummy\",0\r\n");
inline const QByteArray kLogPlaceholder = QByteArrayLiteral("\"dummy\",\"dummy\"\r\n");

// `text` as a stored field: the key character, then each 8-bit code
// shifted by the key (codes above 127 folded first).
QByteArray cipherField(const QString& text, int key = kDrawnKey);

// A memo: subject and text, both enciphered.
QByteArray memoLine(const QString& subject, const QString& text, int key = kDrawnKey);

// How a task's priority is stored: bare, as the program writes it, or
// quoted, as some older files hold it.
enum class PriorityField { Bare, Quoted };

// A task: subject and text enciphered, the priority field as given.
QByteArray taskLine(const QString& subject, const QString& text, QByteArrayView priority,
                    PriorityField form = PriorityField::Bare, int key = kDrawnKey);

// A log entry: the title as typed, the text enciphered.
QByteArray logLine(const QString& title, const QString& text, int key = kDrawnKey);

// The keys of a contact's enciphered fields: all the same, or field i under
// key + i, so that a reader which took one key for the whole line would
// show the wrong text.
enum class FieldKeys { Same, Rising };

// A contact from its ten fields (first name, last name, street, city,
// state, ZIP code, area code, phone number, e-mail, web site): the area code
// and the phone number as typed, the others enciphered.
QByteArray contactLine(const QStringList& fields, int key = kDrawnKey,
                       FieldKeys keys = FieldKeys::Same);

} // namespace zarn::testing
