/*
 * Builds the data panel, whose buttons export one book to a file, import contacts, tasks or memos,
 * write a backup archive and restore one. Each action asks through the platform dialogs and
 * reports through an information box or the error panel; export and import also show a progress
 * window whose Cancel ends them quietly. Contacts from a CSV file can detour through a
 * CsvColumnsView attached below the panel, whose Import calls importWithColumns and from there the
 * same runImport the plain import uses. The chosen columns are kept in the user profile, keyed by
 * the header row.
 */
#include "console/DataPanel.h"

#include "app/AppState.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/Keepers.h"
#include "app/SignedIn.h"
#include "console/CsvColumnsView.h"
#include "console/Panels.h"
#include "console/ZARN_IFace.h"
#include "interop/Backup.h"
#include "interop/BookTransfer.h"
#include "interop/Csv.h"
#include "interop/FieldEncipher.h"
#include "platform/Twips.h"
#include "store/FieldCipher.h"
#include "store/Password.h"
#include "users/AccountLock.h"
#include "users/UserProfile.h"
#include "users/UserRegistry.h"

#include <QDir>
#include <QLabel>

#include <memory>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// The order matches the buttons of askBook and askImportTarget, so a button index converts
// straight to a Book.
enum class Book { Contacts, Tasks, Memos, LogBook };

Dialogs& dialogs()
{
    return *platform().dialogs;
}

QDateTime now()
{
    // Falls back to the system clock when the platform has none.
    return platform().clock ? platform().clock->now() : QDateTime::currentDateTime();
}

void inform(const QString& text, const QString& title)
{
    dialogs().messageBox(text, title, MsgStyle::Information);
}

// Which book; nullopt when the user cancelled.
std::optional<Book> askBook(const QString& question, const QString& title, bool withLogBook)
{
    QStringList buttons{u"Contacts"_s, u"Tasks"_s, u"Memos"_s};
    if (withLogBook)
        buttons.append(u"Log book"_s);
    // Counted before Cancel is appended, so Cancel's index and a closed box's negative answer both
    // give nullopt.
    const qsizetype books = buttons.size();
    buttons.append(u"Cancel"_s);
    const int answer = dialogs().choose(question, title, buttons);
    if (answer < 0 || answer >= books)
        return std::nullopt;
    return Book(answer);
}

// What to import into, for the import question: a book, or contacts from a
// CSV file whose columns the user chooses.
struct ImportTarget
{
    Book book;
    bool chooseColumns = false;
};

std::optional<ImportTarget> askImportTarget()
{
    const QStringList buttons{u"Contacts"_s, u"Tasks"_s, u"Memos"_s, u"Contacts, choosing CSV columns"_s,
                              u"Cancel"_s};
    const int answer = dialogs().choose(u"Which book do you want to import into?"_s, u"Import"_s, buttons);
    // The fourth button means contacts with the column view; it is checked first because it lies
    // outside the Book range.
    if (answer == 3)
        return ImportTarget{Book::Contacts, true};
    // Cancel (4) and a closed box fall through to nullopt.
    if (answer < 0 || answer > 2)
        return std::nullopt;
    return ImportTarget{Book(answer), false};
}

// The kind of choice the columns of a CSV file are kept under.
const QByteArray kCsvColumnsChoice = QByteArrayLiteral("csv-columns");

// `file`, with the first of `suffixes` added when it ends in none of them.
QString withSuffix(const QString& file, const QStringList& suffixes)
{
    for (const QString& suffix : suffixes)
        if (file.endsWith(suffix, Qt::CaseInsensitive))
            return file;
    // For example, "notes" with .md first becomes "notes.md", while "NOTES.TXT" is kept, since the
    // match ignores case.
    return file + suffixes.first();
}

// A record whose name is stored already: the user says what happens to it,
// or to it and all such; closing the box cancels the import.
ConflictChoice askConflict(const ImportConflict& c, bool& cancelled)
{
    // In the order of the buttons below; the seventh button, Cancel import, has no entry and so
    // counts as a cancel.
    static constexpr ConflictChoice kChoices[] = {
        ConflictChoice::Replace, ConflictChoice::ReplaceAll, ConflictChoice::AddAsNew,
        ConflictChoice::AddAllAsNew, ConflictChoice::Skip, ConflictChoice::SkipAll,
    };
    QString text = u"\"%1\" %2.\n\nStored: %3\nIn the file: %4"_s.arg(
        c.key, c.inFile ? u"comes twice in the file"_s : u"is stored already"_s, c.existing, c.incoming);
    // A line number is added only when the conflict reports one above zero.
    if (c.line > 0)
        text += u" (line %1)"_s.arg(c.line);
    text += u"\n\nReplace the stored one, add the file's under a new name, or skip it: for this one only, or for all such?"_s;
    const int answer = dialogs().choose(text, u"Import"_s,
                                        {u"Replace"_s, u"Replace all"_s, u"Add as new"_s, u"Add all as new"_s,
                                         u"Skip"_s, u"Skip all"_s, u"Cancel import"_s});
    // Cancel import and a closed box both set the caller's flag and return Cancel.
    if (answer < 0 || answer >= int(std::size(kChoices))) {
        cancelled = true;
        return ConflictChoice::Cancel;
    }
    return kChoices[answer];
}

} // namespace

DataPanel::DataPanel(QWidget* frame, ZARN_IFace* console)
    : QWidget(frame)
    , m_console(console)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setupChildForm(this, u"ALERT_Data"_s, 6120, kPanelHeight);
    auto* label = makeLabel(this, u"Label1"_s, u"Move your data in and out:"_s, 120, 30, 4800, 420,
                            Colors::Yellow, formFont(u"Arial"_s, 15.75), Align::Left, true);
    // One row per button: object name, text with its mnemonic, position in twips and the handler
    // the click calls.
    const struct
    {
        const char* name;
        QString text;
        QPoint at;
        void (DataPanel::*click)();
    } buttons[] = {
        {"B_Export", u"&Export"_s, {120, 540}, &DataPanel::B_Export_Click},
        {"B_Import", u"&Import"_s, {1380, 540}, &DataPanel::B_Import_Click},
        {"B_Backup", u"&Back up"_s, {2640, 540}, &DataPanel::B_Backup_Click},
        {"B_Restore", u"&Restore"_s, {4020, 540}, &DataPanel::B_Restore_Click},
        {"B_Close", u"Close"_s, {5160, 45}, &DataPanel::B_Close_Click},
    };
    auto* hover = new TextButtonHover(this);
    QList<QWidget*> tabChain;
    for (const auto& b : buttons) {
        // The member pointer is copied into the lambda, since the table is a local that is gone
        // after the constructor.
        const auto click = b.click;
        auto* button = makeTextButton(this, QString::fromLatin1(b.name), b.text, b.at,
                                      [this, click] { (this->*click)(); }, 15.75);
        hover->addButton(button);
        tabChain.append(button);
    }
    // Tab goes through the actions left to right, then to Close.
    setTabChain(tabChain);
    hover->addResetArea(label);
    hover->addResetArea(this);
    // The first letters press the buttons; Escape closes.
    answerKeys(this, {{Qt::Key_E, [this] { B_Export_Click(); }},
                      {Qt::Key_I, [this] { B_Import_Click(); }},
                      {Qt::Key_B, [this] { B_Backup_Click(); }},
                      {Qt::Key_R, [this] { B_Restore_Click(); }},
                      {Qt::Key_Escape, [this] { m_columns ? closeColumns() : B_Close_Click(); }}});
    setAccessibleName(u"Move your data in and out"_s);
    setAccessibleDescription(u"E exports a book, I imports into one, B backs up your data, R restores a backup; Escape closes."_s);

    // Load.
    placePanel(this);
    setStatus(Caption::AwaitingInput);
    // The console stays disabled while the panel is open; Close enables it again.
    console->setEnabled(false);
    PlayCue(u"question"_s);
}

void DataPanel::B_Close_Click()
{
    PlayCue(u"processing"_s);
    enableConsole();
    setStatus(Caption::Ready);
    close();
}

void DataPanel::B_Export_Click()
{
    PlayCue(u"processing"_s);
    const std::optional<Book> book = askBook(u"Which book do you want to export?"_s, u"Export"_s, true);
    if (!book)
        return;
    struct Target
    {
        QString what;
        QString name;
        QString filter;
        QStringList suffixes;
    };
    // The log book is built after the switch, so every Book gives a target.
    const Target target = [&]() -> Target {
        switch (*book) {
        case Book::Contacts:
            return {u"Contacts"_s, u"contacts.vcf"_s, u"vCard (*.vcf);;CSV (*.csv)"_s, {u".vcf"_s, u".vcard"_s, u".csv"_s}};
        case Book::Tasks:
            return {u"Tasks"_s, u"tasks.ics"_s, u"iCalendar (*.ics)"_s, {u".ics"_s}};
        case Book::Memos:
            return {u"Memos"_s, u"memos.md"_s, u"Markdown (*.md)"_s, {u".md"_s, u".markdown"_s, u".txt"_s}};
        case Book::LogBook:
            break;
        }
        return {u"Log book"_s, u"logbook.md"_s, u"Markdown (*.md)"_s, {u".md"_s, u".markdown"_s, u".txt"_s}};
    }();
    const std::optional<QString> chosen = dialogs().saveFile(
        u"Export %1"_s.arg(target.what.toLower()), QDir::home().filePath(target.name), target.filter);
    if (!chosen)
        return;
    const QString file = withSuffix(*chosen, target.suffixes);
    // Cancel of the progress window ends the export quietly: no file.
    bool cancelled = false;
    std::unique_ptr<ProgressWindow> progressWindow =
        dialogs().progress(u"Exporting %1…"_s.arg(target.what.toLower()), u"Export"_s);
    // A false return from the window's step, meaning its Cancel, sets cancelled, and every later
    // call then returns false.
    const Progress progress = [&](qint64 done, qint64 total) {
        if (!progressWindow->step(done, total))
            cancelled = true;
        return !cancelled;
    };
    Status exported = Status::success();
    switch (*book) {
    case Book::Contacts:
        exported = exportContacts(userFiles().address, file, *contactFormatOf(file), progress);
        break;
    case Book::Tasks:
        exported = exportTasks(userFiles().todo, file, now(), progress);
        break;
    case Book::Memos:
        exported = exportMemos(userFiles().memo, file, progress);
        break;
    case Book::LogBook:
        exported = exportLogBook(userFiles().logbook, file, progress);
        break;
    }
    // The progress window is closed before any message is shown.
    progressWindow.reset();
    if (!exported.ok()) {
        // A cancelled export returns a failure too; only a failure without a cancel is reported.
        if (!cancelled)
            ShowError(u"Nothing was exported: %1"_s.arg(exported.message()));
        return;
    }
    inform(u"%1 exported to %2."_s.arg(target.what, QDir::toNativeSeparators(file)), u"Export"_s);
}

void DataPanel::B_Import_Click()
{
    PlayCue(u"processing"_s);
    const std::optional<ImportTarget> target = askImportTarget();
    if (!target)
        return;
    const Book book = target->book;
    QStringList files;
    // Memos may come from several files at once; contacts and tasks come from a single one.
    if (book == Book::Memos) {
        files = dialogs().openFiles(u"Import memos"_s, u"Text and Markdown (*.md *.markdown *.txt);;All files (*)"_s);
    } else {
        const std::optional<QString> file = target->chooseColumns
            ? dialogs().openFile(u"Import contacts"_s, u"CSV (*.csv);;All files (*)"_s)
            : book == Book::Contacts
            ? dialogs().openFile(u"Import contacts"_s, u"Contacts (*.vcf *.vcard *.csv);;All files (*)"_s)
            : dialogs().openFile(u"Import tasks"_s, u"iCalendar (*.ics);;All files (*)"_s);
        if (file)
            files.append(*file);
    }
    if (files.isEmpty())
        return;
    // For contacts, offerColumns decides whether the column view is shown first.
    if (book == Book::Contacts && offerColumns(files.first(), target->chooseColumns))
        return; // the columns show; their Import goes on
    runImport(int(book), files, nullptr);
}

bool DataPanel::offerColumns(const QString& file, bool asked)
{
    // A view left from an earlier file is closed before a new one may open.
    closeColumns();
    QByteArray bytes;
    // An unreadable file, or one that is not CSV, goes straight to the plain import.
    if (!readImportFile(file, bytes).ok() || contactFormatOf(file, bytes) != ContactFormat::Csv)
        return false; // the import says what is wrong
    const CsvHeader header = readCsvHeader(bytes);
    if (!header.ok())
        return false;
    const QString key = csvHeaderKey(header.titles);
    // The kept choice is found by the key of the header's titles, so a file with the same header
    // row gets the same columns.
    const std::optional<QByteArray> kept = userProfile().keptChoice(kCsvColumnsChoice, key.toLatin1());
    // A header Zarn reads by itself imports at once, unless the user asked
    // or chose its columns before.
    if (!asked && header.known && !kept)
        return false;
    // Without a kept choice, every column starts as Auto.
    const CsvMapping preset = kept ? csvMappingOfText(QString::fromUtf8(*kept), header.titles.size())
                                   : CsvMapping(header.titles.size(), CsvField::Auto);
    // Whether a choice was kept decides later whether an all-automatic choice must still be stored
    // to clear it.
    m_columns = new CsvColumnsView(
        this, file, header, preset, [this, file, key, hadKept = kept.has_value()] { importWithColumns(file, key, hadKept); },
        [this] { closeColumns(); });
    // The view sits below the panel's own area, and the panel grows by the view's height to hold
    // it.
    m_columns->move(0, twips(kPanelHeight));
    resize(width(), twips(kPanelHeight + CsvColumnsView::kHeight));
    m_columns->show();
    // Focus goes to the first drop-down, which the view names Column0.
    if (QWidget* first = m_columns->findChild<QWidget*>(u"Column0"_s))
        first->setFocus();
    return true;
}

void DataPanel::importWithColumns(const QString& file, const QString& key, bool hadKept)
{
    PlayCue(u"processing"_s);
    // The view may already be gone, in which case nothing is imported.
    if (!m_columns)
        return;
    // The mapping is read before closeColumns schedules the view for deletion.
    const CsvMapping mapping = m_columns->mapping();
    closeColumns();
    // The choice is offered again for the same header row; a choice that is
    // all automatic leaves nothing to offer.
    Status kept = Status::success();
    const QString text = csvMappingText(mapping);
    // An all-automatic choice gives empty text and is stored only when it has to overwrite an
    // earlier one.
    if (!text.isEmpty() || hadKept)
        kept = userProfile().keepChoice({kCsvColumnsChoice, key.toLatin1(), text.toUtf8()});
    // The import runs even when keeping the choice failed; that failure is reported after the
    // import's own messages.
    runImport(int(Book::Contacts), {file}, &mapping);
    if (!kept.ok())
        ShowError(u"Your choice of columns could not be kept: %1"_s.arg(kept.message()));
}

void DataPanel::closeColumns()
{
    if (!m_columns)
        return;
    // Later: a click on one of the view's own buttons may be what closes it.
    CsvColumnsView* view = m_columns;
    // Cleared first, so a second call returns at the check above.
    m_columns = nullptr;
    view->hide();
    view->deleteLater();
    // The panel shrinks back to its own height.
    resize(width(), twips(kPanelHeight));
    setFocus();
}

void DataPanel::runImport(int bookIndex, const QStringList& files, const CsvMapping* mapping)
{
    const Book book = Book(bookIndex);
    // Only contacts, tasks and memos are imported here, so anything else reads as memo.
    const QString one = book == Book::Contacts ? u"contact"_s : book == Book::Tasks ? u"task"_s : u"memo"_s;
    const QString many = one + u's';
    // The user's own cancel (Cancel of the progress window, or of a
    // conflict question) ends the import quietly: nothing was written.
    bool cancelled = false;
    std::unique_ptr<ProgressWindow> progress = dialogs().progress(u"Importing %1…"_s.arg(many), u"Import"_s);
    ImportOptions options;
    options.policy = ConflictPolicy::Ask;
    // A conflict question's Cancel sets the same flag as the progress window's Cancel.
    options.ask = [&cancelled](const ImportConflict& c) { return askConflict(c, cancelled); };
    options.progress = [&](qint64 done, qint64 total) {
        if (!progress->step(done, total))
            cancelled = true;
        return !cancelled;
    };
    const Encipher encipher = bulkEncipher();
    // A mapping means the CSV column import, which always goes into contacts; otherwise the book
    // chooses the importer.
    const ImportOutcome outcome = mapping ? importContactsCsvFile(userFiles().address, files.first(), *mapping, encipher, options)
                                  : book == Book::Contacts ? importContactsFile(userFiles().address, files.first(), encipher, options)
                                  : book == Book::Tasks  ? importTasksFile(userFiles().todo, files.first(), encipher, options)
                                                          : importMemoFiles(userFiles().memo, files, encipher, options);
    progress.reset();
    if (!outcome.ok()) {
        if (!cancelled)
            ShowError(u"Nothing was imported. %1"_s.arg(outcome.error));
        return;
    }
    // The name list is refreshed after contacts and tasks, and tasks are also noted as changed
    // records.
    if (book != Book::Memos)
        m_console->UpdateNameList();
    if (book == Book::Tasks)
        noteRecordsChanged(RecordBook::Tasks);
    // The report's lines use the singular and plural nouns built above.
    inform(outcome.report->lines(one, many).join(u'\n'), u"Import"_s);
}

void DataPanel::B_Backup_Click()
{
    PlayCue(u"processing"_s);
    // The suggested name joins the user and today's date as yyyy-MM-dd, in the home folder.
    const QString suggested = QDir::home().filePath(
        u"zarn-%1-%2.tar.gz"_s.arg(signedInUser(), now().toString(u"yyyy-MM-dd"_s)));
    const std::optional<QString> chosen = dialogs().saveFile(u"Back up your data"_s, suggested, u"Backups (*.tar.gz)"_s);
    if (!chosen)
        return;
    // .tar.gz is added unless the name ends in .tar.gz or .tgz.
    const QString file = withSuffix(*chosen, {u".tar.gz"_s, u".tgz"_s});
    if (const Status written = backupUser(installation().dataPath, signedInUser(), file, now()); !written.ok()) {
        ShowError(u"No backup was made: %1"_s.arg(written.message()));
        return;
    }
    inform(u"The data of \"%1\" is backed up in %2."_s.arg(signedInUser(), QDir::toNativeSeparators(file)),
           u"Back up"_s);
}

void DataPanel::B_Restore_Click()
{
    PlayCue(u"processing"_s);
    const std::optional<QString> file =
        dialogs().openFile(u"Restore a backup"_s, u"Backups (*.tar.gz *.tgz);;All files (*)"_s);
    if (!file)
        return;
    // An unreadable backup stops here, before any lock is taken.
    const BackupContents backup = readBackup(*file);
    if (!backup.ok()) {
        ShowError(u"Nothing was restored: %1"_s.arg(backup.error));
        return;
    }
    // The signed-in account is held already. Another one is held here, as
    // a sign-in would hold it, and its data is replaced only by whoever
    // knows its password.
    std::unique_ptr<AccountLock> hold;
    QString known; // the password typed for another account
    // Restoring someone else's backup needs their lock and, for an existing account, their
    // password.
    if (backup.user != signedInUser()) {
        // hold lives until this method returns, across the whole restore.
        hold = std::make_unique<AccountLock>(installation().usersPath, backup.user);
        if (const Status held = hold->acquire(); !held.ok()) {
            ShowError(u"Nothing was restored: %1"_s.arg(held.message()));
            return;
        }
        const AccountLookup found = userRegistry().find(backup.user);
        // An unreadable registry stops the restore rather than treating the user as unknown.
        if (found.registryUnreadable) {
            ShowError(u"Nothing was restored: %1"_s.arg(found.problem));
            return;
        }
        // A user not found in the registry is restored without a password question, and known
        // stays empty.
        if (found.account) {
            const std::optional<QString> typed = dialogs().inputBox(
                u"The backup is of \"%1\". Type the password of \"%1\" to replace that account's data:"_s.arg(backup.user),
                u"Restore"_s, InputEcho::Password);
            if (!typed)
                return;
            // Only a match with the account's stored password lets the restore go on.
            if (!found.account->checkPassword(*typed).matches) {
                ShowError(u"Wrong password for \"%1\": nothing was restored."_s.arg(backup.user));
                return;
            }
            known = *typed;
        }
    }
    // Set when the user answers No to a replace question, so that the resulting failure is not
    // reported as an error.
    bool declined = false;
    RestoreOptions options;
    options.encipher = bulkEncipher();
    options.knownPassword = known;
    options.unlockAfter = backup.user == signedInUser();
    options.askPassword = [](const QString& prompt) {
        return dialogs().inputBox(prompt, u"Restore"_s, InputEcho::Password);
    };
    options.confirm = [&declined](const QString& question) {
        declined = dialogs().messageBox(question + u"\n\nReplace it?"_s, u"Restore"_s, MsgStyle::Question)
                   != MsgAnswer::Yes;
        return !declined;
    };
    const RestoreResult restored = restoreBackup(installation().dataPath, backup, options);
    if (!restored.status.ok()) {
        if (!declined)
            ShowError(restored.status.message());
        return;
    }
    if (restored.user == signedInUser()) {
        // The console shows what was restored: lists, title and settings
        // (which log-off would otherwise write back as they were).
        readUserSettings();
        m_console->setToggleImages();
        m_console->setTitleCaption(readTitleCaption());
        m_console->UpdateNameList();
        noteRecordsChanged(RecordBook::Tasks);
    }
    // The backup's own time is shown, not the current one.
    const QString made = backup.made.toString(u"yyyy-MM-dd HH:mm"_s);
    QString text = restored.accountMade
        ? u"The account \"%1\" was made from the backup of %2; it signs in with the password it had then."_s.arg(restored.user, made)
        : u"The data of \"%1\" was restored from the backup of %2."_s.arg(restored.user, made);
    // The sentence is added only when the restore names a safety backup.
    if (!restored.safetyBackup.isEmpty())
        text += u"\nWhat it replaced is kept in %1."_s.arg(QDir::toNativeSeparators(restored.safetyBackup));
    inform(text, u"Restore"_s);
}

// Rotates the signed-in user's backup at log-off; without a user or a data path it does nothing.
void keepRotatingBackup()
{
    if (signedInUser().isEmpty() || installation().dataPath.isEmpty())
        return;
    const RotationResult rotated = rotateBackup(installation().dataPath, signedInUser(), now());
    // A failure is logged as a warning and not shown to the user.
    if (!rotated.status.ok())
        qWarning("The backup of \"%s\" at log-off could not be made: %s", qPrintable(signedInUser()),
                 qPrintable(rotated.status.message()));
}

} // namespace zarn
