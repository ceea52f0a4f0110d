/*
 * Qt Test suite that drives the console's data panel from end to end for a signed-in account
 * "alice". Before each test, init builds a fresh environment, account, settings and console. Each
 * test queues its answers in the scripted dialogs: the book choice, file paths, conflict choices,
 * yes/no answers, typed passwords and a progress cancel point. It then presses a panel button and
 * checks the user's files, the information reports, the error panel, the sound cues and the
 * console's name list. Answers must be queued before the press, because the panel takes them in
 * order while the press runs, and the tests check results as soon as the press returns.
 */
#include "FormFixture.h"
#include "RecordLines.h"

#include "app/AppState.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/RecordList.h"
#include "app/SignedIn.h"
#include "console/Console.h"
#include "console/DataPanel.h"
#include "console/Panels.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"
#include "interop/Backup.h"
#include "interop/BookTransfer.h"
#include "interop/FieldEncipher.h"
#include "store/Password.h"
#include "users/UserRegistry.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using namespace zarn;
using testing::DialogCall;

namespace {

// The buttons of the book questions, in the order the panel offers them.
enum BookButton { Contacts = 0, Tasks = 1, Memos = 2, LogBook = 3 };
// The import question's button that lets the user choose a CSV file's columns.
constexpr int kContactsChoosingColumns = 3;
// The conflict question's buttons.
enum ConflictButton { Replace = 0, ReplaceAll, AddAsNew, AddAllAsNew, Skip, SkipAll, CancelImport };

// Builds an address book of a placeholder line and two contacts. The second contact leaves the
// state, area code, phone and web site empty, so round trips also cover empty fields. Tests use it
// both as seed data and as the expected bytes after a restore.
QByteArray twoContacts()
{
    return testing::kContactPlaceholder
           + testing::contactLine({u"John"_s, u"Smith"_s, u"1 Main St"_s, u"Springfield"_s, u"IL"_s, u"62701"_s,
                                   u"217"_s, u"555-0100"_s, u"john@example.com"_s, u"example.com"_s})
           + testing::contactLine({u"Zoe"_s, u"Angstrom"_s, u"Storgatan 3"_s, u"Umea"_s, {}, u"90325"_s, {}, {},
                                   u"zoe@example.se"_s, {}});
}

} // namespace

// m_env, the environment's file paths and its test doubles come from the fixture base. Each
// private slot below is run as a test, between init and cleanup.
class TestDataPanel final : public QObject, testing::EnvFixture
{
    Q_OBJECT

    ZarnMain* m_frame = nullptr;
    // Counts calls of the showSignIn hook. It is reset in init, and a log-off is expected to raise
    // it to exactly 1.
    int m_signInShown = 0;

    // The scripted dialog double. Its queues (choices, files, answers, inputs) are taken in order
    // by the panel's questions, and it records every call for callsOf.
    testing::ScriptedDialogs& dialogs() const { return *m_env->doubles.dialogs; }
    // For example, userFile("address.dat") is the environment path of "USERS/alice/address.dat".
    QString userFile(const QString& name) const { return m_env->path(u"USERS/alice/"_s + name); }

    // Opens the panel with a click on the console's button.
    DataPanel* panel()
    {
        // Reuses a panel that is already open, so helpers can call panel() many times without
        // clicking the console button again.
        if (auto* open = m_frame->findChild<DataPanel*>(u"ALERT_Data"_s))
            return open;
        QTest::mouseClick(m_frame->findChild<QWidget*>(u"B_Data"_s), Qt::LeftButton);
        auto* opened = m_frame->findChild<DataPanel*>(u"ALERT_Data"_s);
        // qFatal ends the whole run rather than failing one test, because every caller
        // dereferences the result.
        if (!opened)
            qFatal("the data panel did not open");
        return opened;
    }
    void press(const char* button)
    {
        // Finds the button by object name inside the panel; panel() opens the panel first if it is
        // not open yet.
        QTest::mouseClick(panel()->findChild<QWidget*>(QString::fromLatin1(button)), Qt::LeftButton);
    }
    // Runs a panel button with the book and file boxes answered.
    void run(const char* button, int book, const QStringList& files)
    {
        // The book index goes into the choice queue and the file list into the file queue; the
        // press then takes both in that order.
        dialogs().choices.enqueue(book);
        dialogs().files.enqueue(files);
        press(button);
    }
    QStringList reports() const
    {
        QStringList out;
        // Only Information-style messages count as reports, so the restore's yes/no Question
        // message is never among them.
        for (const DialogCall& c : dialogs().callsOf(DialogCall::Message))
            if (c.style == MsgStyle::Information)
                out.append(c.text);
        return out;
    }
    // The last report shown, empty when none was.
    QString lastReport() const { return reports().isEmpty() ? QString() : reports().last(); }
    QStringList names() const
    {
        // Rows are read in the order the console's list shows them. That order is not the book
        // file's order: in the conflict test, Jane, who is appended last, is listed first.
        auto* list = m_frame->findChild<RecordList*>(u"NameList"_s);
        QStringList out;
        for (int row = 0; row < list->count(); ++row)
            out.append(list->text(row));
        return out;
    }
    // errorPanel() is checked for null first, since no error panel may have been created.
    bool errorShown() const { return errorPanel() && errorPanel()->isVisible(); }

    // The columns of a CSV file as the panel shows them; null when it does
    // not.
    QWidget* columnsView() { return panel()->findChild<QWidget*>(u"CsvColumns"_s); }
    // Boxes are named Column0, Column1 and so on by zero-based column index, as are the Title and
    // Sample labels: "Title1" is the second column.
    QComboBox* box(int column) { return panel()->findChild<QComboBox*>(u"Column%1"_s.arg(column)); }
    // The label is dereferenced without a null check, so asking for a label the panel lacks
    // crashes the run.
    QString shown(const QString& label) { return panel()->findChild<QLabel*>(label)->text(); }
    // Current texts of the first `columns` boxes, in column order.
    QStringList chosen(int columns)
    {
        QStringList out;
        for (int k = 0; k < columns; ++k)
            out.append(box(k)->currentText());
        return out;
    }
    void choose(int column, const QString& field)
    {
        // If the field is not among the box's items, QVERIFY2 records a failure naming the field
        // and returns from this helper.
        const int index = box(column)->findText(field);
        QVERIFY2(index >= 0, qPrintable(field));
        box(column)->setCurrentIndex(index);
    }
    // The line "config.dat" keeps for the columns chosen for `titles`
    // (normalized as the panel compares them).
    static QByteArray keptColumnsLine(const QByteArray& normalizedTitles, const QByteArray& columns)
    {
        // The key is the hex SHA-256 of the normalized titles: lowercased, joined by "\n", with
        // punctuation such as the hyphens dropped. For example,
        // "Vorname,Nachname,E-Mail-Adresse,Notizen" gives
        // "vorname\nnachname\nemailadresse\nnotizen".
        const QByteArray key = QCryptographicHash::hash(normalizedTitles, QCryptographicHash::Sha256).toHex();
        // Each kept choice is one CRLF-ended line of three quoted fields: the tag "csv-columns",
        // the key and the column list.
        return "\"csv-columns\",\"" + key + "\",\"" + columns + "\"\r\n";
    }

private Q_SLOTS:
    // Runs before each test. The console and its hooks are installed before the sign-in, so the
    // replaced hooks are the ones the session calls.
    void init()
    {
        setUp();
        m_signInShown = 0;
        installConsole();
        // A no-op, so the exit path in the leaving test does not end the test process.
        sessionHooks().endProgram = [] {};
        sessionHooks().showSignIn = [this] { ++m_signInShown; };
        // An account as account creation makes it: backups carry its record.
        const Encipher encipher = bulkEncipher();
        QVERIFY(userRegistry()
                    .addAccount(u"alice"_s, UserRegistry::newRecord(u"alice"_s, encipher(hashPassword(u"secret"_s)),
                                                                    u"Alice"_s, u"12-01-2003"_s, u"21:30:00"_s, encipher))
                    .ok());
        // The user folder is created and alice signed in before her settings are read and the
        // console is prepared and shown.
        m_env->addUser(u"alice"_s);
        m_env->signIn(u"alice"_s);
        readUserSettings();
        sessionHooks().prepareConsole();
        sessionHooks().showConsole();
        // consoleFrame() returns the console just shown, which every helper searches for panels
        // and buttons.
        m_frame = consoleFrame();
        QVERIFY(m_frame);
    }
    void cleanup()
    {
        // The frame is deleted before the environment is torn down, so the next init starts with a
        // fresh console and no leftover panel.
        delete m_frame;
        tearDown();
    }

    // An open panel disables the console and shows "Awaiting Input". Escape closes it, but not
    // within the key click, so QTRY_VERIFY waits for the event loop. The status then returns to
    // "LCARS Ready".
    void thePanelOpensAndEscapeCloses()
    {
        DataPanel* p = panel();
        QVERIFY(p->isVisible());
        QCOMPARE(statusText(), u"Awaiting Input"_s);
        QVERIFY(!m_frame->console()->isEnabled());
        QTest::keyClick(p, Qt::Key_Escape);
        QTRY_VERIFY(!m_frame->findChild<DataPanel*>(u"ALERT_Data"_s));
        QVERIFY(m_frame->console()->isEnabled());
        QCOMPARE(statusText(), u"LCARS Ready"_s);
        QVERIFY(cues().contains(u"question.wav"_s));
    }

    // Out through the panel, the book emptied, back in through the panel:
    // a second export is the first byte for byte.
    void exportThenImportGivesTheSameBook_data()
    {
        // In each row, dataFile is the book's file in the user folder, content is its seed, empty
        // is a book with only the placeholder line, and report is the start of the import's
        // report.
        QTest::addColumn<int>("book");
        QTest::addColumn<QString>("dataFile");
        QTest::addColumn<QString>("exportFile");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("empty");
        QTest::addColumn<QString>("report");
        // The two contact rows differ only in the export file's suffix, .vcf or .csv, which is the
        // only thing that sets the format.
        QTest::newRow("contacts, vCard") << int(Contacts) << u"address.dat"_s << u"out.vcf"_s << twoContacts()
                                         << testing::kContactPlaceholder << u"Added 2 contacts, replaced 0"_s;
        QTest::newRow("contacts, CSV") << int(Contacts) << u"address.dat"_s << u"out.csv"_s << twoContacts()
                                       << testing::kContactPlaceholder << u"Added 2 contacts, replaced 0"_s;
        // The second task's description holds a CRLF, and the memo rows put "#" at the start of
        // lines, so the Markdown export must carry them back unchanged.
        QTest::newRow("tasks") << int(Tasks) << u"todo.dat"_s << u"out.ics"_s
                               << testing::kTaskPlaceholder + testing::taskLine(u"Paint"_s, u"the fence"_s, "2")
                                      + testing::taskLine(u"Bank"_s, u"call\r\nthem"_s, "1")
                               << testing::kTaskPlaceholder << u"Added 2 tasks, replaced 0"_s;
        QTest::newRow("memos") << int(Memos) << u"memo.dat"_s << u"out.md"_s
                               << testing::kMemoPlaceholder + testing::memoLine(u"Shopping"_s, u"milk\r\nbread"_s)
                                      + testing::memoLine(u"# not a heading"_s, u"# nor this"_s)
                               << testing::kMemoPlaceholder << u"Added 2 memos, replaced 0"_s;
    }
    void exportThenImportGivesTheSameBook()
    {
        QFETCH(int, book);
        QFETCH(QString, dataFile);
        QFETCH(QString, exportFile);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, empty);
        QFETCH(QString, report);
        m_env->write(u"USERS/alice/"_s + dataFile, content);
        const QString first = m_env->path(exportFile);
        const QString second = m_env->path(u"again-"_s + exportFile);

        run("B_Export", book, {first});
        const QByteArray exported = testing::fileBytes(first);
        QVERIFY(!exported.isEmpty());
        // Only the placeholder remains before the import, so every exported record is added and
        // none replaced: "Added 2 …, replaced 0".
        m_env->write(u"USERS/alice/"_s + dataFile, empty);
        run("B_Import", book, {first});
        QVERIFY(!errorShown());
        // startsWith, because the report goes on with further counts, as in "…, skipped 0, already
        // there 0.".
        QVERIFY2(lastReport().startsWith(report), qPrintable(lastReport()));
        run("B_Export", book, {second});
        // A second export of the re-imported book must match the first byte for byte.
        QCOMPARE(testing::fileBytes(second), exported);
        if (book == Contacts)
            QCOMPARE(names(), (QStringList{u"John Smith"_s, u"Zoe Angstrom"_s}));
        // A progress window was offered for each export and the import.
        QCOMPARE(dialogs().callsOf(DialogCall::Progress).size(), 3);
        QVERIFY(!dialogs().progressSteps.isEmpty());
    }

    void theLogBookGoesOutAsMarkdown()
    {
        m_env->write(u"USERS/alice/logbook.dat"_s, testing::kLogPlaceholder
                                                       + testing::logLine(u"12/1/2003 9:30:00 PM"_s, u"Warp core stable"_s));
        // The save dialog is answered with no suffix. The panel appends ".md", and its only filter
        // is Markdown.
        const QString file = m_env->path(u"log"_s); // the suffix is added
        run("B_Export", LogBook, {file});
        QVERIFY(!errorShown());
        const QByteArray md = testing::fileBytes(file + u".md"_s);
        QVERIFY2(md.contains("Warp core stable"), md.constData());
        QCOMPARE(dialogs().callsOf(DialogCall::SaveFile).first().options, QStringList{u"Markdown (*.md)"_s});
    }

    // Two names of the file are stored already: "skip all" at the first
    // question keeps both stored records and asks no more.
    void aConflictAnsweredSkipAllKeepsTheStoredRecords()
    {
        m_env->write(u"USERS/alice/address.dat"_s, twoContacts());
        const QByteArray before = testing::fileBytes(userFile(u"address.dat"_s));
        const QString file = m_env->path(u"in.vcf"_s);
        testing::writeFile(file, "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Smith;John;;;\r\nFN:John Smith\r\nTEL:999\r\nEND:VCARD\r\n"
                                 "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nEND:VCARD\r\n"
                                 "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Angstrom;Zoe;;;\r\nFN:Zoe Angstrom\r\nEND:VCARD\r\n");
        dialogs().choices.enqueue(Contacts);
        dialogs().files.enqueue({file});
        // The choice queue is taken in order: the book first, then the answer to the first
        // conflict.
        dialogs().choices.enqueue(SkipAll);
        press("B_Import");
        const QList<DialogCall> asked = dialogs().callsOf(DialogCall::Choice);
        QCOMPARE(asked.size(), 2); // the book, then one conflict
        QVERIFY2(asked.last().text.contains(u"John Smith"_s) && asked.last().text.contains(u"line 1"_s),
                 qPrintable(asked.last().text));
        // SkipAll is index 4 of the conflict question's options.
        QCOMPARE(asked.last().options.at(SkipAll), u"Skip all"_s);
        QVERIFY(lastReport().startsWith(u"Added 1 contact, replaced 0, skipped 2"_s));
        // The stored records are untouched; the new one came at the end.
        const QByteArray after = testing::fileBytes(userFile(u"address.dat"_s));
        // The old bytes remain a prefix, and exactly one more CRLF line, Jane's record, follows
        // them.
        QVERIFY(after.startsWith(before));
        QCOMPARE(after.count("\r\n"), before.count("\r\n") + 1);
        QCOMPARE(names(), (QStringList{u"Jane Doe"_s, u"John Smith"_s, u"Zoe Angstrom"_s}));
    }

    // `where` is the start of the error text after "Nothing was imported. ": the file name and the
    // line number. The task row leaves the number open.
    void aDamagedFileNamesTheLineAndImportsNothing_data()
    {
        QTest::addColumn<int>("book");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("dataFile");
        QTest::addColumn<QString>("where");
        QTest::newRow("card without END") << int(Contacts) << u"damaged-card-without-end.vcf"_s << u"address.dat"_s
                                          << u"damaged-card-without-end.vcf: Line 10: "_s;
        QTest::newRow("CSV row too short") << int(Contacts) << u"damaged-short-row.csv"_s << u"address.dat"_s
                                           << u"damaged-short-row.csv: Line 3: "_s;
        QTest::newRow("task without END") << int(Tasks) << u"damaged-todo-without-end.ics"_s << u"todo.dat"_s
                                          << u"damaged-todo-without-end.ics: Line "_s;
    }
    void aDamagedFileNamesTheLineAndImportsNothing()
    {
        QFETCH(int, book);
        QFETCH(QString, fixture);
        QFETCH(QString, dataFile);
        QFETCH(QString, where);
        const QByteArray before = testing::fileBytes(userFile(dataFile));
        // Damaged fixtures are read from the interop folder under ZARN_FIXTURES.
        run("B_Import", book, {QStringLiteral(ZARN_FIXTURES) + u"/interop/"_s + fixture});
        QVERIFY(errorShown());
        QVERIFY2(errorPanel()->message().startsWith(u"Nothing was imported. "_s + where),
                 qPrintable(errorPanel()->message()));
        // A failed import leaves the data file as it was, shows no report and plays the error cue.
        QCOMPARE(testing::fileBytes(userFile(dataFile)), before);
        QVERIFY(reports().isEmpty());
        QVERIFY(cues().contains(u"error.wav"_s));
    }

    // A CSV file whose header row names no column Zarn knows shows its
    // columns in the panel: the fields chosen there import it, and are kept
    // in the user's settings (through a log-off's save too) and offered
    // again for the same header row.
    void aHeaderOfNoKnownColumnShowsItsColumns()
    {
        const QString file = m_env->path(u"kontakte.csv"_s);
        // Semicolon-separated, with German titles matching no known column. The import stops at
        // the columns view and writes nothing until B_ColumnsImport is pressed.
        testing::writeFile(file, "Familienname;Rufname;Elektropost;Fernsprecher;Bemerkung\r\n"
                                 "Berg;Anna;anna@example.de;030 1234;nett\r\n");
        const QByteArray before = testing::fileBytes(userFile(u"address.dat"_s));
        run("B_Import", Contacts, {file});
        QVERIFY(!errorShown());
        QVERIFY(reports().isEmpty());
        QVERIFY(columnsView() && columnsView()->isVisible());
        QCOMPARE(testing::fileBytes(userFile(u"address.dat"_s)), before);
        // Each column: its title, the first contact's value, nothing chosen.
        QCOMPARE(shown(u"Title1"_s), u"Rufname"_s);
        QCOMPARE(shown(u"Sample1"_s), u"Anna"_s);
        // All five boxes start at "automatic: not kept".
        QCOMPARE(chosen(5), QStringList(5, u"automatic: not kept"_s));
        QStringList offered;
        for (int i = 0; i < box(0)->count(); ++i)
            offered.append(box(0)->itemText(i));
        // Twelve entries: "automatic: not kept", the ten contact fields, then "skip".
        QCOMPARE(offered, (QStringList{u"automatic: not kept"_s, u"first name"_s, u"last name"_s, u"street"_s, u"city"_s,
                                       u"state"_s, u"zip code"_s, u"area code"_s, u"phone number"_s, u"e-mail"_s,
                                       u"web site"_s, u"skip"_s}));

        choose(0, u"last name"_s);
        choose(1, u"first name"_s);
        choose(2, u"e-mail"_s);
        choose(3, u"phone number"_s);
        choose(4, u"skip"_s);
        // Column 4 ("Bemerkung") is set to skip, so only name, e-mail and phone are stored.
        press("B_ColumnsImport");
        QVERIFY(!errorShown());
        QCOMPARE(lastReport(), u"Added 1 contact, replaced 0, skipped 0, already there 0."_s);
        QCOMPARE(names(), QStringList{u"Anna Berg"_s});
        const ContactsRead read = readAllContacts(userFile(u"address.dat"_s));
        QCOMPARE(read.contacts.size(), 1);
        QCOMPARE(read.contacts.first().email, u"anna@example.de"_s);
        QCOMPARE(read.contacts.first().phoneNum, u"030 1234"_s);
        // The columns view closes after the import; QTRY_VERIFY polls until it has gone.
        QTRY_VERIFY(!columnsView());

        // config.dat holds a "111" line, then the kept choice keyed by the normalized titles. The
        // choice maps column index to field: "0=last,1=first,2=email,3=phone,4=skip".
        const QByteArray kept = "111\r\n"
                                + keptColumnsLine("familienname\nrufname\nelektropost\nfernsprecher\nbemerkung",
                                                  "0=last,1=first,2=email,3=phone,4=skip");
        QCOMPARE(testing::fileBytes(userFile(u"config.dat"_s)), kept);
        // Saving the settings rewrites config.dat with the same bytes, so the kept columns survive
        // the save a log-off makes.
        QVERIFY(SaveSettings()); // as a log-off saves the flags
        QCOMPARE(testing::fileBytes(userFile(u"config.dat"_s)), kept);

        // The same header again: the choice is offered; Cancel imports
        // nothing.
        run("B_Import", Contacts, {file});
        QVERIFY(columnsView());
        QCOMPARE(chosen(5), (QStringList{u"last name"_s, u"first name"_s, u"e-mail"_s, u"phone number"_s, u"skip"_s}));
        const QByteArray stored = testing::fileBytes(userFile(u"address.dat"_s));
        press("B_ColumnsCancel");
        QTRY_VERIFY(!columnsView());
        QCOMPARE(testing::fileBytes(userFile(u"address.dat"_s)), stored);
        // Still the single report from the first import; Cancel adds none and shows no error.
        QCOMPARE(reports().size(), 1);
        QVERIFY(!errorShown());
    }

    // Asked for, the columns of a header Zarn reads by itself show what it
    // would do; what the user changes there is imported and kept, so the
    // next import of the same header shows them again.
    void theColumnsOfAKnownHeaderWhenAskedFor()
    {
        const QString file = m_env->path(u"outlook.csv"_s);
        // Comma-separated, with UTF-8 umlauts written as escaped bytes. Zarn maps this header by
        // itself, so only the columns button below brings up the view.
        testing::writeFile(file, "Vorname,Nachname,E-Mail-Adresse,Notizen\r\n"
                                 "J\xC3\xBCrgen,M\xC3\xB6ller,j@example.de,ruft an\r\n");
        // Index 3 of the book question asks to choose the columns even though the header is known.
        dialogs().choices.enqueue(kContactsChoosingColumns);
        dialogs().files.enqueue({file});
        press("B_Import");
        QVERIFY(columnsView() && columnsView()->isVisible());
        // "Notizen" has no field Zarn fills by itself, so it alone shows "automatic: not kept".
        QCOMPARE(chosen(4), (QStringList{u"first name"_s, u"last name"_s, u"e-mail"_s, u"automatic: not kept"_s}));
        QCOMPARE(box(0)->count(), 11); // the fields and skip: nothing else is automatic
        choose(2, u"skip"_s);
        choose(3, u"skip"_s);
        press("B_ColumnsImport");
        QVERIFY(!errorShown());
        // Notizen left out without a word; the e-mail address too.
        QCOMPARE(lastReport(), u"Added 1 contact, replaced 0, skipped 0, already there 0."_s);
        const ContactsRead read = readAllContacts(userFile(u"address.dat"_s));
        QCOMPARE(read.contacts.size(), 1);
        QCOMPARE(read.contacts.first().displayName(), u"Jürgen Möller"_s);
        QVERIFY(read.contacts.first().email.isEmpty());
        // Only the columns changed from what automatic would do are kept. Columns 0 and 1 stayed
        // automatic, so the list is just "2=skip,3=skip", keyed by
        // "vorname\nnachname\nemailadresse\nnotizen".
        QCOMPARE(testing::fileBytes(userFile(u"config.dat"_s)),
                 "111\r\n" + keptColumnsLine("vorname\nnachname\nemailadresse\nnotizen", "2=skip,3=skip"));

        run("B_Import", Contacts, {file});
        QVERIFY(columnsView());
        // Kept skips come back; columns 0 and 1 show their automatic fields again.
        QCOMPARE(chosen(4), (QStringList{u"first name"_s, u"last name"_s, u"skip"_s, u"skip"_s}));
        QTest::keyClick(panel(), Qt::Key_Escape); // leaves the columns, not the panel
        QTRY_VERIFY(!columnsView());
        QVERIFY(panel()->isVisible());
    }

    // Cancel in the progress window ends the import quietly: no error, no
    // report, the book as it was.
    void cancelInTheProgressWindowLeavesTheBook()
    {
        m_env->write(u"USERS/alice/address.dat"_s, twoContacts());
        const QByteArray before = testing::fileBytes(userFile(u"address.dat"_s));
        const QString file = m_env->path(u"in.vcf"_s);
        testing::writeFile(file, "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Doe;Jane;;;\r\nFN:Jane Doe\r\nEND:VCARD\r\n");
        // Cancels at the first progress step (index 0), so exactly one step is recorded and
        // nothing is written.
        dialogs().cancelProgressAt = 0;
        run("B_Import", Contacts, {file});
        QCOMPARE(dialogs().progressSteps.size(), 1);
        QCOMPARE(testing::fileBytes(userFile(u"address.dat"_s)), before);
        QVERIFY(!errorShown());
        QVERIFY(reports().isEmpty());
    }

    // An export shows its steps in the progress window; Cancel there before
    // the write leaves no file and says nothing.
    void cancelInTheProgressWindowLeavesNoExport()
    {
        m_env->write(u"USERS/alice/address.dat"_s, twoContacts());
        const QString file = m_env->path(u"out.vcf"_s);
        dialogs().cancelProgressAt = 2; // the bytes are made, not yet written
        run("B_Export", Contacts, {file});
        // Steps 0 and 1 ran before the cancel at index 2, so three steps are recorded.
        QCOMPARE(dialogs().progressSteps.size(), 3);
        QVERIFY(!QFile::exists(file));
        QVERIFY(!errorShown());
        QVERIFY(reports().isEmpty());

        // -1 means Cancel is never pressed.
        dialogs().cancelProgressAt = -1;
        run("B_Export", Contacts, {file});
        QVERIFY(QFile::exists(file));
        // The last recorded step is (3, 3): the value has reached the maximum.
        QCOMPARE(dialogs().progressSteps.last(), (std::pair<qint64, qint64>(3, 3)));
    }

    // A backup made through the panel, the data changed, the backup
    // restored: "No" at the question leaves the change, "Yes" brings the
    // data back and the console's list with it.
    void aRestoreAsksBeforeReplacing()
    {
        m_env->write(u"USERS/alice/address.dat"_s, twoContacts());
        const QString archive = m_env->path(u"alice.tar.gz"_s);
        // A backup takes only a file answer; no book is chosen.
        dialogs().files.enqueue({archive});
        press("B_Backup");
        QVERIFY(!errorShown());
        QVERIFY(readBackup(archive).ok());
        const QByteArray changed = testing::kContactPlaceholder + testing::contactLine({u"Only"_s, u"One"_s, {}, {}, {}, {}, {}, {}, {}, {}});
        m_env->write(u"USERS/alice/address.dat"_s, changed);
        // Refreshes the console's list so that it shows the changed book before the restore.
        m_frame->console()->UpdateNameList();

        dialogs().files.enqueue({archive});
        // "No" at the replace question must leave both the file and the list as they were.
        dialogs().answers.enqueue(MsgAnswer::No);
        press("B_Restore");
        QVERIFY(!errorShown());
        QCOMPARE(testing::fileBytes(userFile(u"address.dat"_s)), changed);
        QCOMPARE(names(), QStringList{u"Only One"_s});

        dialogs().files.enqueue({archive});
        dialogs().answers.enqueue(MsgAnswer::Yes);
        press("B_Restore");
        QVERIFY(!errorShown());
        QCOMPARE(testing::fileBytes(userFile(u"address.dat"_s)), twoContacts());
        QCOMPARE(names(), (QStringList{u"John Smith"_s, u"Zoe Angstrom"_s}));
        const QList<DialogCall> messages = dialogs().callsOf(DialogCall::Message);
        // The second-to-last message is the replace question; the last is the restore's report.
        QCOMPARE(messages.at(messages.size() - 2).style, MsgStyle::Question);
        QVERIFY(lastReport().startsWith(u"The data of \"alice\" was restored"_s));
    }

    // Another account's data is replaced only with that account's password.
    void anotherAccountsBackupTakesItsPassword_data()
    {
        // bob's password is "bobs"; "alices" is simply a wrong one here.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("restored");
        QTest::newRow("right password") << u"bobs"_s << true;
        QTest::newRow("wrong password") << u"alices"_s << false;
    }
    void anotherAccountsBackupTakesItsPassword()
    {
        QFETCH(QString, typed);
        QFETCH(bool, restored);
        const Encipher encipher = bulkEncipher();
        QVERIFY(userRegistry()
                    .addAccount(u"bob"_s, UserRegistry::newRecord(u"bob"_s, encipher(hashPassword(u"bobs"_s)), u"Bob"_s,
                                                                  u"12-01-2003"_s, u"21:30:00"_s, encipher))
                    .ok());
        const QString bobs = m_env->path(u"USERS/bob/address.dat"_s);
        testing::writeFile(bobs, twoContacts());
        const QString archive = m_env->path(u"bob.tar.gz"_s);
        // bob's backup is made directly rather than through the panel, and his book is then
        // emptied to the placeholder.
        QVERIFY(backupUser(installation().dataPath, u"bob"_s, archive).ok());
        testing::writeFile(bobs, testing::kContactPlaceholder);

        dialogs().files.enqueue({archive});
        // The typed password answers the panel's input prompt, and Yes is queued for the replace
        // question.
        dialogs().inputs.enqueue(typed);
        dialogs().answers.enqueue(MsgAnswer::Yes);
        press("B_Restore");
        // Exactly one password prompt is shown, with its input hidden as a password.
        QCOMPARE(dialogs().callsOf(DialogCall::Input).size(), 1);
        QCOMPARE(dialogs().callsOf(DialogCall::Input).first().echo, InputEcho::Password);
        QCOMPARE(testing::fileBytes(bobs), restored ? twoContacts() : testing::kContactPlaceholder);
        // The error panel appears exactly when the typed password was wrong, and bob's book then
        // keeps its placeholder.
        QCOMPARE(errorShown(), !restored);
        // The signed-in user's own data and list stay as they were.
        QVERIFY(names().isEmpty());
    }

    void aDamagedBackupRestoresNothing()
    {
        const QString archive = m_env->path(u"broken.tar.gz"_s);
        // The file is not an archive, so the restore fails before any question, and only the file
        // answer is queued.
        testing::writeFile(archive, "not an archive");
        const QByteArray before = testing::fileBytes(userFile(u"address.dat"_s));
        dialogs().files.enqueue({archive});
        press("B_Restore");
        QVERIFY(errorShown());
        QVERIFY2(errorPanel()->message().startsWith(u"Nothing was restored: "_s), qPrintable(errorPanel()->message()));
        QCOMPARE(testing::fileBytes(userFile(u"address.dat"_s)), before);
    }

    // Leaving makes a rotating backup while the account is still held; a
    // backup that cannot be made is reported and stops nothing.
    void leavingMakesARotatingBackup_data()
    {
        // `exit` picks Exit over Log off; `blocked` puts a plain file where the backups folder
        // would go.
        QTest::addColumn<bool>("exit");
        QTest::addColumn<bool>("blocked");
        QTest::newRow("log off") << false << false;
        QTest::newRow("exit") << true << false;
        QTest::newRow("log off, backup folder blocked") << false << true;
    }
    void leavingMakesARotatingBackup()
    {
        QFETCH(bool, exit);
        QFETCH(bool, blocked);
        m_env->write(u"USERS/alice/address.dat"_s, twoContacts());
        const QString dataFolder = installation().dataPath;
        if (blocked) {
            // A file where the backups' folder belongs.
            testing::writeFile(dataFolder + u"/BACKUPS"_s, "in the way");
            // Declares the warning as expected, so the failed backup's warning is not printed as
            // an unexpected message.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^The backup of \"alice\" at log-off could not be made: "_s));
        }
        // The click slots are called directly. Each opens a confirmation alert that must be
        // answered with its Yes button before anything happens.
        if (exit)
            m_frame->console()->B_Exit_Click();
        else
            m_frame->console()->B_LogOut_Click();
        auto* confirm = m_frame->findChild<QWidget*>(exit ? u"ALERT_ExitConf"_s : u"ALERT_LogOffConf"_s);
        QVERIFY(confirm);
        QTest::mouseClick(confirm->findChild<QWidget*>(u"B_YES"_s), Qt::LeftButton);
        // Lists the rotating backups kept for alice under the data folder: one after a successful
        // leave, none when the folder is blocked.
        const QStringList kept = rotatingBackups(dataFolder, u"alice"_s);
        if (blocked) {
            QVERIFY(kept.isEmpty());
        } else {
            QCOMPARE(kept.size(), 1);
            const BackupContents backup = readBackup(kept.first());
            QVERIFY2(backup.ok(), qPrintable(backup.error));
            QCOMPARE(backup.user, u"alice"_s);
            bool found = false;
            // Scans the archive's files for address.dat holding exactly the seeded book.
            for (const auto& [name, bytes] : backup.files)
                found = found || (name == u"address.dat"_s && bytes == twoContacts());
            QVERIFY(found);
        }
        // Only a log-off returns to the sign-in screen and clears the signed-in user. After Exit,
        // the endProgram hook is the no-op from init, so nothing further is checked.
        if (!exit) {
            QCOMPARE(m_signInShown, 1);
            QVERIFY(signedInUser().isEmpty());
        }
    }
};

// QTEST_MAIN creates the application and runs every private slot as a test. The moc include is
// needed because the Q_OBJECT class sits in this .cpp file.
QTEST_MAIN(TestDataPanel)
#include "tst_datapanel.moc"
