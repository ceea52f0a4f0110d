#pragma once

#include "interop/ContactFields.h"
#include "interop/CsvColumns.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace zarn {

// One row of a CSV file and the line it begins on (a quoted field may
// hold line breaks, so a row can span lines).
struct CsvRow
{
    QStringList fields;
    int line = 0;
};

struct [[nodiscard]] CsvTable
{
    QList<CsvRow> rows;
    QString error; // names the line
    bool ok() const { return error.isEmpty(); }
};

// Reads RFC 4180 text: fields separated by `separator`, double quotes
// around a field that holds separators, quotes (doubled) or line breaks;
// any of CR LF, CR and LF ends a row. Rows with no field at all (blank
// lines) are left out.
CsvTable readCsv(const QString& text, QChar separator = u',');

// One RFC 4180 row ending in CR LF; a field is quoted only when it must be.
QString csvRow(const QStringList& fields);

// Contacts from a CSV file with a header row, in UTF-8 with or without a
// byte order mark (UTF-16 and Windows-1252 files are read too). The
// columns are found by the names common address-book exports use
// (classifyCsvColumn()); `mapping` sends chosen columns into chosen fields
// instead, or leaves them out.
ParsedContacts parseContactsCsv(QByteArrayView bytes);
ParsedContacts parseContactsCsv(QByteArrayView bytes, const CsvMapping& mapping);

// The header row of a CSV file of contacts, for choosing its columns.
struct [[nodiscard]] CsvHeader
{
    QStringList titles;
    QStringList firstRow; // the first contact's values, one per title (empty when there is none)
    int line = 0;         // the header row's line
    bool known = false;   // Zarn reads some column by itself
    QString error;        // why the file cannot be read, naming the line
    bool ok() const { return error.isEmpty(); }
};
CsvHeader readCsvHeader(QByteArrayView bytes);

// The contacts as a CSV file (UTF-8 with a byte order mark, so that
// spreadsheets read it as such), one column per field of Zarn.
QByteArray formatContactsCsv(const QList<Contact>& contacts);

// The same for `count` stored records of the address book (`records` holds
// each one's ten fields in turn), with or without the byte order mark and
// header row; the rows of two calls over the halves of a book joined are
// the rows of one call over all of it.
QByteArray formatStoredContactsCsv(const FieldView* records, qsizetype count, bool header);

// The header row Zarn writes.
QStringList zarnCsvHeader();

} // namespace zarn
