#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace zarn {

// ------------------------------------------------ how a column is read

// What one column of a CSV file of contacts holds, as Zarn reads it from
// the column's title.
enum class CsvRole : quint8 {
    First,
    Middle,
    Last,
    Full,
    Street,
    ExtraLine, // a further line of the street ("Home Street 2")
    PoBox,
    City,
    State,
    Zip,
    Country,
    AreaCode,
    Phone,
    Fax,     // never the phone: a fax is reported as not kept
    Email,
    Web,
    Groups,  // group memberships; Google writes "* myContacts" into every row
    Ignored, // says how to read another column (a type, a label) or repeats one
    Unknown, // nothing Zarn keeps: a value there is reported as not kept
};

// What an export program writes into a column of every row when the
// contact holds nothing there (Outlook's "False", "Unspecified", "Normal",
// "0/0/00", the initials of the name): such a value is no loss.
enum class CsvFiller : quint8 { None, Flag, Gender, Level, Date, Initials };

struct CsvColumn
{
    CsvRole role = CsvRole::Unknown;
    CsvFiller filler = CsvFiller::None;
    QString group; // address columns of one group form one address
    QString title; // as the file names it
};

// A column title as Zarn compares titles: its letters and digits, in lower
// case ("E-Mail 2: Adresse" -> "email2adresse").
QString normalizedCsvTitle(const QString& title);

// How Zarn reads the column `title`: the titles common address-book
// exports use, Outlook's in English, German, French and Spanish included.
CsvColumn classifyCsvColumn(const QString& title);

// The English name Outlook gives the column that its German, French or
// Spanish export calls `title` (empty when `title` is none of those).
QString englishOutlookTitle(const QString& title);

// ------------------------------------------------ columns chosen by the user

// The field of Zarn a column goes into when the user chooses it, or Skip
// (its values are left out without a word); Auto reads it as Zarn would by
// itself.
enum class CsvField : quint8 { Auto, Skip, First, Last, Street, City, State, Zip, Area, Phone, Email, Web };

// One choice per column of the header row, in its order; a column beyond
// the list is read as Auto.
using CsvMapping = QList<CsvField>;

// The word that names a field on the command line ("first", "zip",
// "skip"); empty for Auto.
QString csvFieldWord(CsvField field);
// The field a word names, nullopt for none (case does not matter).
std::optional<CsvField> csvFieldOfWord(const QString& word);
// The field as the data panel shows it ("first name", "zip code", "skip").
QString csvFieldName(CsvField field);
// The fields a user can choose, in the order they are offered (Auto not
// among them).
QList<CsvField> csvChoosableFields();
// How a column chosen to go into `field` is read (Skip: Ignored).
CsvRole csvRoleOf(CsvField field);

// The field a column goes into when Zarn reads it by itself: one of the
// ten fields, else Auto.
CsvField csvAutomaticField(const QString& title);
// How Zarn reads a column by itself, in words ("middle name", "fax, not
// kept", "not kept").
QString csvAutomaticReading(const QString& title);

// The mapping as kept in the user's settings: "index=word" for every column
// not read as Auto, joined by commas ("0=first,1=last,4=skip"), and back.
// Back, entries that do not fit a header of `columns` columns are left out.
QString csvMappingText(const CsvMapping& mapping);
CsvMapping csvMappingOfText(const QString& text, qsizetype columns);
// True when every column is read as Auto.
bool isAutomaticMapping(const CsvMapping& mapping);

// The key a header row's mapping is kept under: the SHA-256 digest (in hex)
// of its normalized titles, so the same export from the same program finds
// the same choice again.
QString csvHeaderKey(const QStringList& titles);

// ------------------------------------------------ the command line's --map

// `--map "Vorname=first,Nachname=last,Notizen=skip"`: pairs of a column's
// title and a field word, or why the text is none.
struct [[nodiscard]] CsvMapPairs
{
    QList<std::pair<QString, CsvField>> columns;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
CsvMapPairs parseCsvMapPairs(const QString& option);

// The mapping the pairs make for a header row: a title is found as the file
// writes it, else as normalizedCsvTitle() compares it, and names every
// column of that title. A title the header does not hold is an error naming
// it and `fileName`.
struct [[nodiscard]] CsvMappingFor
{
    CsvMapping mapping;
    QString error;
    bool ok() const { return error.isEmpty(); }
};
CsvMappingFor csvMappingFor(const CsvMapPairs& pairs, const QStringList& titles, const QString& fileName);

} // namespace zarn
