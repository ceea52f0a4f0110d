#pragma once

#include "interop/ContactFields.h"
#include "interop/CsvColumns.h"
#include "interop/FieldEncipher.h"
#include "interop/ICalTasks.h"
#include "interop/ImportReport.h"
#include "interop/Markdown.h"
#include "users/UserFiles.h"
#include "logbook/LogBookFile.h"
#include "memo/MemoBook.h"
#include "store/Status.h"
#include "todo/TodoTasks.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zarn {

// ------------------------------------------------ whole books, read at once

struct [[nodiscard]] ContactsRead
{
    QList<Contact> contacts; // file order, placeholder left out
    QString error;
};
ContactsRead readAllContacts(const QString& addressPath);

struct [[nodiscard]] MemosRead
{
    QList<MemoEntry> memos; // with their texts
    QString error;
};
MemosRead readAllMemos(const QString& memoPath);

// The log book's entries with their texts, oldest first.
LogListing readAllLogEntries(const QString& logbookPath);

// ------------------------------------------------ formats and files

enum class ContactFormat { VCard4, VCard3, Csv };

// The format a file name asks for: ".vcf"/".vcard" vCard 4.0, ".csv" CSV;
// nullopt for anything else.
std::optional<ContactFormat> contactFormatOf(const QString& fileName);
// The format of a file of contacts to import: by its name, else by its
// content (a vCard starts with its BEGIN line; anything else is CSV).
ContactFormat contactFormatOf(const QString& fileName, QByteArrayView bytes);

// Replaces `path` with `bytes` atomically (written beside it, flushed,
// renamed), as an owner-only file.
Status writeExportFile(const QString& path, const QByteArray& bytes);
// The same with the file's bytes in parts, written one after the other.
Status writeExportFile(const QString& path, const QList<QByteArray>& parts);

// Reads a file to import; refuses one too large to be an export.
Status readImportFile(const QString& path, QByteArray& bytes);

// ------------------------------------------------ exports of a user's books

// Each export reads the book, makes the file's bytes and writes them:
// `progress` (if any) hears of the three steps and may cancel before the
// write, which then leaves no file and fails with exportCancelled().
// vCards have `stamp` as their REV and, as UID, what `storedUid` gives for
// the contact (its place among the book's contacts, from 0), or when that
// is empty or there is no function, a UID that follows from the name.
Status exportContacts(const QString& addressPath, const QString& file, ContactFormat format,
                      const Progress& progress = {}, const QDateTime& stamp = QDateTime::currentDateTimeUtc(),
                      const std::function<QString(qsizetype)>& storedUid = {});
Status exportTasks(const QString& todoPath, const QString& file, const QDateTime& stamp,
                   const Progress& progress = {});
Status exportMemos(const QString& memoPath, const QString& file, const Progress& progress = {});
Status exportLogBook(const QString& logbookPath, const QString& file, const Progress& progress = {});
// The message of an export that was cancelled.
QString exportCancelled();

// ------------------------------------------------ imports into a user's books

// Each import adds what the file holds to one book in one atomic rewrite
// of its file, under the folder's lock, or writes nothing. A record whose
// name (a contact's first and last name, a memo's or task's subject) is
// stored already is treated as `options` says; one stored exactly so
// counts as already there. What a record held that Zarn cannot keep is in
// the report's losses.

ImportOutcome importContacts(const QString& addressPath, const ParsedContacts& parsed,
                             const Encipher& encipher, const ImportOptions& options);
ImportOutcome importTasks(const QString& todoPath, const ParsedTasks& parsed, const Encipher& encipher,
                          const ImportOptions& options);
ImportOutcome importMemos(const QString& memoPath, const ParsedMemos& parsed, const Encipher& encipher,
                          const ImportOptions& options);

// The same, from files: contacts from vCard or CSV (by the file's name,
// else by its content), tasks from iCalendar, memos from plain-text or
// Markdown files (several at once). A file's error names the file.
ImportOutcome importContactsFile(const QString& addressPath, const QString& file, const Encipher& encipher,
                                 const ImportOptions& options);
// The same for a CSV file whose columns `mapping` chooses.
ImportOutcome importContactsCsvFile(const QString& addressPath, const QString& file, const CsvMapping& mapping,
                                    const Encipher& encipher, const ImportOptions& options);
ImportOutcome importTasksFile(const QString& todoPath, const QString& file, const Encipher& encipher,
                              const ImportOptions& options);
ImportOutcome importMemoFiles(const QString& memoPath, const QStringList& files, const Encipher& encipher,
                              const ImportOptions& options);

} // namespace zarn
