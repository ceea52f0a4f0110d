// The command line, run as the program itself: its exit status, its one
// line on standard error, the password from standard input, and its
// refusal to touch an account that is signed in elsewhere. The program runs
// without a controlling terminal, as under a script.

#include "InteropKit.h"

#include "address/AddressBook.h"
#include "interop/BookTransfer.h"
#include "memo/MemoBook.h"
#include "users/AccountLock.h"
#include "users/SignInThrottle.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace zarn;
using namespace zarn::testing;
using namespace Qt::Literals::StringLiterals;

namespace {

// What one run of the program leaves behind: its exit status and everything it printed on standard
// output and standard error, decoded as UTF-8.
struct Run
{
    // Stays -1 when the program does not finish within the wait or ends abnormally, such as by a
    // signal. A test that expects 0, 1 or 2 therefore fails on a hang or a crash rather than
    // passing on some leftover status.
    int exitCode = -1;
    QString out;
    QString err;
};

// With `fileSizeLimit`, no file the program writes may grow beyond that
// many bytes: the system refuses the write that would pass it, as a full
// disk does.
Run runZarn(const QStringList& args, const QByteArray& input = QByteArray(), rlim_t fileSizeLimit = RLIM_INFINITY,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    // The program under test, its path given at build time, started anew for every run.
    QProcess p;
    // Defaults to the caller's environment. Tests change it to remove the display variables or to
    // point LD_LIBRARY_PATH at a folder of broken libraries.
    p.setProcessEnvironment(environment);
    // No controlling terminal: nothing can be asked there.
    p.setChildProcessModifier([fileSizeLimit] {
        ::setsid();
        // Only when a limit is given: with SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with
        // an error the program can report. Otherwise the signal would kill the process and the run
        // would end with -1 instead of status 1.
        if (fileSizeLimit != RLIM_INFINITY) {
            ::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limit are the same, so the child cannot raise its own limit back.
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    p.start(QStringLiteral(ZARN_EXECUTABLE), args);
    // The whole input is written and the channel closed before waiting. A program reading its
    // password from standard input sees end of file after these bytes, and at once when the input
    // is empty.
    p.write(input);
    p.closeWriteChannel();
    Run r;
    // Sixty seconds at most. On a timeout the result keeps exitCode -1 and empty output.
    if (!p.waitForFinished(60000))
        return r;
    // A crash gives -1, never the status of an ordinary exit.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Both streams are read only after the process has ended, so each holds everything the run
    // printed.
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Each test function gets a fresh installation from init(): an account "alice" with a non-ASCII
// password and a single contact, John Smith.
class TestCommand : public QObject
{
    Q_OBJECT

private:
    // init() replaces this for each test function. The previous QTemporaryDir, and every file
    // written into it, goes away with its owner.
    std::unique_ptr<TestInstallation> m_install;
    // The folder handed to the program with --data.
    QString data() const { return m_install->path(); }
    // Scratch files for imports and exports live inside the installation's temporary folder, so
    // they vanish with it.
    QString path(const QString& name) const { return m_install->path() + u'/' + name; }

private slots:
    void init()
    {
        m_install = std::make_unique<TestInstallation>();
        // The "ä" makes every password sent on standard input a test of reading UTF-8 bytes, not
        // only ASCII.
        QVERIFY(m_install->addUser(u"alice"_s, u"pässword"_s));
        const AddressBook book(m_install->file(u"alice"_s, u"address.dat"_s));
        Contact c;
        c.firstName = u"John"_s;
        c.lastName = u"Smith"_s;
        c.email = u"john@example.com"_s;
        // Saved with the fixed key, so the file's bytes are stable and later checks can compare
        // them before and after a run.
        QVERIFY(book.save(c, SortKey::LastName, fixedKeyEncipher()).status.ok());
    }

    // Each row gives arguments, standard input, the expected exit status and the start of the
    // single line on standard error. In these rows, mistakes in the command line end with 2 and
    // failures of the work end with 1. failures() replaces the words @conflict and @csv, and bare
    // .md or .vcf names, with paths in the temporary folder.
    void failures_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // Without this option the program would try to ask for the password on a terminal, which
        // setsid() has taken away.
        const QString pw = u"--password-stdin"_s;
        QTest::newRow("no kind to export") << QStringList{u"export"_s, u"--user"_s, u"alice"_s} << QByteArray() << 2
                                           << u"zarn: say what to export"_s;
        QTest::newRow("unknown option") << QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--frobnicate"_s}
                                        << QByteArray() << 2 << u"zarn: unknown option --frobnicate"_s;
        QTest::newRow("two kinds at once to import")
            << QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, u"a.vcf"_s, u"--tasks"_s, u"b.ics"_s}
            << QByteArray() << 2 << u"zarn: say what to import, one kind at a time"_s;
        QTest::newRow("contacts file of no known kind")
            << QStringList{u"export"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, u"a.txt"_s} << QByteArray() << 2
            << u"zarn: the contacts file must end in .vcf or .csv"_s;
        QTest::newRow("backup without a file") << QStringList{u"backup"_s, u"--user"_s, u"alice"_s} << QByteArray()
                                               << 2 << u"zarn: the backup FILE is missing"_s;
        // Any password is given, so the refusal comes from the unknown name and not from a missing
        // password.
        QTest::newRow("unknown user") << QStringList{u"export"_s, u"--user"_s, u"zed"_s, u"--memos"_s, u"m.md"_s, pw}
                                      << QByteArray("x\n") << 1 << u"zarn: there is no user \"zed\""_s;
        QTest::newRow("wrong password")
            << QStringList{u"export"_s, u"--user"_s, u"alice"_s, u"--memos"_s, u"m.md"_s, pw} << QByteArray("password\n")
            << 1 << u"zarn: wrong password for \"alice\""_s;
        // No --password-stdin and no controlling terminal: the program has nowhere to ask, so it
        // gives up with status 1.
        QTest::newRow("no terminal for the password")
            << QStringList{u"export"_s, u"--user"_s, u"alice"_s, u"--memos"_s, u"m.md"_s} << QByteArray() << 1
            << u"zarn: there is no terminal to ask for the password"_s;
        QTest::newRow("damaged file names its line")
            << QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s,
                           fixture(u"damaged-broken-quoted-printable.vcf"_s), pw}
            << QByteArray("pässword\n") << 1
            << u"zarn: nothing was imported. damaged-broken-quoted-printable.vcf: Line 7: broken quoted-printable text"_s;
        QTest::newRow("a conflict and nobody to ask")
            << QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, u"@conflict"_s, pw}
            << QByteArray("pässword\n") << 1
            << u"zarn: nothing was imported. Line 1: \"John Smith\" is already in the address book"_s;
        // A --map naming an unknown field is a command-line mistake (status 2), and the message
        // lists every field the option accepts.
        QTest::newRow("--map with a field Zarn does not have")
            << QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, u"@csv"_s, u"--map"_s, u"Rufname=given"_s, pw}
            << QByteArray("pässword\n") << 2
            << u"zarn: --map: \"given\" is no field of Zarn; the fields are first, last, street, city, state, zip, area, phone, email, web and skip"_s;
        QTest::newRow("--map without a field")
            << QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, u"@csv"_s, u"--map"_s, u"Rufname"_s, pw}
            << QByteArray("pässword\n") << 2
            << u"zarn: --map takes COLUMN=FIELD pairs separated by commas; \"Rufname\" is none"_s;
        // Told before the password is asked for: none is given.
        QTest::newRow("--map naming a column the file does not have")
            << QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, u"@csv"_s, u"--map"_s,
                           u"Rufname=first,Vorname=last"_s, pw}
            << QByteArray() << 2 << u"zarn: --map names the column \"Vorname\", which the header row of "_s;
        // a.vcf does not exist. The --map refusal comes before any reading of the file, so only
        // the option is named.
        QTest::newRow("--map for a vCard file")
            << QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, u"a.vcf"_s, u"--map"_s, u"N=last"_s, pw}
            << QByteArray("pässword\n") << 2 << u"zarn: --map is for a CSV file; "_s;
        QTest::newRow("--map for tasks")
            << QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--tasks"_s, u"t.ics"_s, u"--map"_s, u"N=last"_s, pw}
            << QByteArray("pässword\n") << 2 << u"zarn: --map goes with --contacts and a CSV file"_s;
        // An import-only option with export is refused as belonging to another command.
        QTest::newRow("--map for an export")
            << QStringList{u"export"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, u"out.csv"_s, u"--map"_s, u"N=last"_s}
            << QByteArray() << 2 << u"zarn: an option of another command was given"_s;
        QTest::newRow("a CSV file of no known column, without --map")
            << QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, u"@csv"_s, pw}
            << QByteArray("pässword\n") << 1
            << u"zarn: nothing was imported. kontakte.csv: Line 1: the header row names no column Zarn knows (such as First Name, Last Name, E-mail or Phone). (name the fields of its columns with --map COLUMN=FIELD,...)"_s;
        // The row gives its own --data, so failures() does not add the installation's folder.
        QTest::newRow("missing data folder")
            << QStringList{u"export"_s, u"--user"_s, u"alice"_s, u"--memos"_s, u"m.md"_s, u"--data"_s, u"/no/such/folder"_s, pw}
            << QByteArray("pässword\n") << 1 << u"zarn: the data folder /no/such/folder does not exist"_s;
    }

    void failures()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        // Both placeholder files are written again for every row, in the same state each time.
        const QString conflict = path(u"conflict.vcf"_s);
        writeFile(conflict, "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:John Smith\r\nN:Smith;John;;;\r\nEMAIL:other@example.com\r\nEND:VCARD\r\n");
        const QString csv = path(u"kontakte.csv"_s);
        writeFile(csv, "Familienname;Rufname;Elektropost\r\nBerg;Anna;anna@example.de\r\n");
        // Names ending in .md or .vcf without a slash are moved into the temporary folder, so
        // nothing lands in the working directory. Other names, such as a.txt or out.csv, stay as
        // given; their rows fail before any file is written.
        for (QString& a : args) {
            if (a == u"@conflict"_s)
                a = conflict;
            else if (a == u"@csv"_s)
                a = csv;
            else if ((a.endsWith(u".md"_s) || a.endsWith(u".vcf"_s)) && !a.contains(u'/'))
                a = path(a);
        }
        // Every row runs against the test installation unless it names another data folder.
        if (!args.contains(u"--data"_s))
            args << u"--data"_s << data();
        // Whatever the failure, alice's address book must keep these exact bytes, and the export
        // target m.md must not exist.
        const QByteArray before = readFile(m_install->file(u"alice"_s, u"address.dat"_s));
        const Run r = runZarn(args, input);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
        // The message must fit on one line: exactly one newline on standard error.
        QCOMPARE(r.err.count(u'\n'), 1); // one line
        QCOMPARE(readFile(m_install->file(u"alice"_s, u"address.dat"_s)), before);
        QVERIFY(!QFile::exists(path(u"m.md"_s)));
    }

    // libical or libarchive missing or broken (a file of their name that is
    // no library, found first): the work that needs it fails with a message
    // that names it, nothing is written, and the program does not crash.
    void aBrokenLibraryIsAnError_data()
    {
        // The "written" column is the file the command would create; it is empty for the import,
        // which creates none.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        // Matched with contains(), since the line also carries the loader's own reason inside
        // "cannot be loaded (...)".
        const QString ical = u"iCalendar support is not available: libical.so."_s;
        const QString archive = u"Backups are not available: libarchive.so."_s;
        QTest::newRow("task export") << QStringList{u"export"_s, u"--tasks"_s, u"t.ics"_s} << ical << u"t.ics"_s;
        QTest::newRow("task import") << QStringList{u"import"_s, u"--tasks"_s, u"in.ics"_s} << ical << QString();
        QTest::newRow("backup") << QStringList{u"backup"_s, u"b.tar.gz"_s} << archive << u"b.tar.gz"_s;
    }
    void aBrokenLibraryIsAnError()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QFETCH(QString, written);
        // A well-formed one-task calendar, so the import can fail only because the library cannot
        // be loaded.
        writeFile(path(u"in.ics"_s), "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:1\r\nSUMMARY:x\r\n"
                                   "END:VTODO\r\nEND:VCALENDAR\r\n");
        // The task file must come out of the failed run unchanged, import included.
        const QByteArray todo = readFile(m_install->file(u"alice"_s, u"todo.dat"_s));
        // Every library name in the comma-separated ZARN_LAZY_LIBRARIES gets a file of plain text
        // here. LD_LIBRARY_PATH points at this folder, so loading by that name finds a file that
        // is no library.
        QTemporaryDir broken;
        for (const QString& soname : QStringLiteral(ZARN_LAZY_LIBRARIES).split(u','))
            writeFile(broken.filePath(soname), "not a library");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LD_LIBRARY_PATH"_s, broken.path());
        // Every argument with a dot is a file name, and is moved into the temporary folder.
        QStringList full = args;
        for (QString& a : full)
            if (a.contains(u'.'))
                a = path(a);
        // Both inserts use position 1, in reverse order. {export, --tasks, t.ics} becomes {export,
        // alice, --tasks, ...} and then {export, --user, alice, --tasks, ...}.
        full.insert(1, u"alice"_s);
        full.insert(1, u"--user"_s);
        full += {u"--data"_s, data(), u"--password-stdin"_s};
        const Run r = runZarn(full, "pässword\n", RLIM_INFINITY, environment);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith(u"zarn: "_s) && r.err.contains(message) && r.err.contains(u"cannot be loaded ("_s),
                 qPrintable(r.err));
        QCOMPARE(r.err.count(u'\n'), 1);
        if (!written.isEmpty())
            QVERIFY(!QFile::exists(path(written)));
        QCOMPARE(readFile(m_install->file(u"alice"_s, u"todo.dat"_s)), todo);
    }

    // A contact goes out of alice's book as vCard and into bob's, then a CSV import settles a name
    // conflict through an option instead of a question.
    void exportAndImport()
    {
        const QString vcf = path(u"out.vcf"_s);
        Run r = runZarn({u"export"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, vcf, u"--data"_s, data(), u"--password-stdin"_s},
                     "pässword\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY(r.err.isEmpty());
        QVERIFY(readFile(vcf).contains("EMAIL:john@example.com"));

        // bob is added only after the export, so his book starts empty and the summary below
        // counts exactly one addition.
        QVERIFY(m_install->addUser(u"bob"_s, u"b"_s));
        // The password ends in CRLF here: a carriage return before the newline is not taken as
        // part of the password.
        r = runZarn({u"import"_s, u"--user"_s, u"bob"_s, u"--contacts"_s, vcf, u"--data"_s, data(), u"--password-stdin"_s},
                 "b\r\n");
        QCOMPARE(r.exitCode, 0);
        // The summary says "1 contact" in the singular; the replace run below says "0 contacts" in
        // the plural.
        QCOMPARE(r.out, u"Added 1 contact, replaced 0, skipped 0, already there 0.\n"_s);
        QCOMPARE(readAllContacts(m_install->file(u"bob"_s, u"address.dat"_s)).contacts.first().email, u"john@example.com"_s);

        // A conflict settled on the command line.
        const QString changed = path(u"changed.csv"_s);
        // The same name with a new e-mail. "--on-conflict replace" lets the import proceed without
        // a terminal and overwrite the held contact.
        writeFile(changed, "First Name,Last Name,E-mail\r\nJohn,Smith,new@example.com\r\n");
        r = runZarn({u"import"_s, u"--user"_s, u"bob"_s, u"--contacts"_s, changed, u"--on-conflict"_s, u"replace"_s,
                  u"--data"_s, data(), u"--password-stdin"_s},
                 "b\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, u"Added 0 contacts, replaced 1, skipped 0, already there 0.\n"_s);
        QCOMPARE(readAllContacts(m_install->file(u"bob"_s, u"address.dat"_s)).contacts.first().email, u"new@example.com"_s);
    }

    // --map sends the columns of a CSV file into Zarn's fields; an Outlook
    // export in German needs none.
    void csvColumnsOnTheCommandLine()
    {
        // A semicolon-separated file whose header names no column Zarn knows, so only --map can
        // place its columns.
        const QString csv = path(u"kontakte.csv"_s);
        writeFile(csv, "Familienname;Rufname;Elektropost;Fernsprecher;Bemerkung\r\nBerg;Anna;anna@example.de;030 1234;nett\r\n");
        // The pairs may have spaces after the commas, and "fernsprecher" matches the header's
        // "Fernsprecher". The expected phone number below shows that column names are matched
        // without regard to case. "skip" drops the remark column.
        Run r = runZarn({u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, csv, u"--map"_s,
                         u"Familienname=last, Rufname=first, Elektropost=email, fernsprecher=phone, Bemerkung=skip"_s,
                         u"--data"_s, data(), u"--password-stdin"_s},
                        "pässword\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.out, u"Added 1 contact, replaced 0, skipped 0, already there 0.\n"_s);
        // John Smith from init() is also in the book, so Anna is picked out by first name before
        // her fields are compared.
        const ContactsRead read = readAllContacts(m_install->file(u"alice"_s, u"address.dat"_s));
        QStringList anna;
        for (const Contact& c : read.contacts)
            if (c.firstName == u"Anna"_s)
                anna = {c.lastName, c.email, c.phoneNum};
        QCOMPARE(anna, (QStringList{u"Berg"_s, u"anna@example.de"_s, u"030 1234"_s}));

        // A German Outlook export is recognised from its header alone. The summary notes the fax
        // number it could not keep.
        r = runZarn({u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, fixture(u"outlook-german-windows1252.csv"_s),
                     u"--data"_s, data(), u"--password-stdin"_s},
                    "pässword\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(u"Added 2 contacts, replaced 0, skipped 0, already there 0.\n"_s), qPrintable(r.out));
        QVERIFY2(r.out.contains(u"1 contact had a fax number; it was not kept\n"_s), qPrintable(r.out));
    }

    // The window program's own options are checked before it needs a
    // display: where there is none, a wrong option still ends with status 2
    // and one line that names it, and --help lists the commands.
    void theWindowProgramAnswersWithoutADisplay_data()
    {
        // Rows for the window program started with no command word: its own option errors and
        // --help.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("output");
        QTest::newRow("an unknown option") << QStringList{u"--bogus"_s} << 2 << u"zarn: Unknown option 'bogus'."_s;
        QTest::newRow("a value for no option") << QStringList{u"--version=3"_s} << 2 << u"zarn: Unexpected value"_s;
        QTest::newRow("--data without its folder") << QStringList{u"--data"_s} << 2 << u"zarn: Missing value after"_s;
        QTest::newRow("help") << QStringList{u"--help"_s} << 0 << u"Usage: "_s;
    }
    void theWindowProgramAnswersWithoutADisplay()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, output);
        // With every display variable removed, a graphical start would fail. These answers must
        // come before one is attempted.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        const Run r = runZarn(args, {}, RLIM_INFINITY, environment);
        QCOMPARE(r.exitCode, exitCode);
        // Help goes to standard output, and errors to standard error.
        const QString shown = exitCode == 0 ? r.out : r.err;
        QVERIFY2(shown.startsWith(output), qPrintable(shown));
        if (exitCode == 0) {
            // Each command must appear as "zarn <command> " in the help text.
            for (const QString& command : {u"export"_s, u"import"_s, u"backup"_s, u"restore"_s, u"sync"_s})
                QVERIFY2(shown.contains(u"zarn "_s + command + u' '), qPrintable(command));
        } else {
            // Two lines on errors: the problem, and a pointer to help.
            QCOMPARE(r.err.count(u'\n'), 2); // the problem, and where help is
        }
    }

    // The import's own help is reachable without --data, a user or a password, and it documents
    // --map. Its field list reads "..., web, or skip", unlike the "and skip" of the refusal
    // message.
    void helpNamesTheMapAndItsFields()
    {
        const Run r = runZarn({u"import"_s, u"--help"_s});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(u"--map COLUMN=FIELD,..."_s), qPrintable(r.out));
        QVERIFY2(r.out.contains(u"first, last, street, city, state, zip, area, phone, email, web, or skip"_s), qPrintable(r.out));
    }

    // A backup or an export to a disk that is full fails, with the
    // system's reason and exit status 1; it leaves no file (nor a
    // temporary one), and a good file at the same place stays as it was.
    void aFullDiskFailsAndKeepsWhatWasThere_data()
    {
        // FILE in the arguments is replaced with the row's target path in the temporary folder.
        QTest::addColumn<QStringList>("args"); // FILE stands for the file written
        QTest::addColumn<QString>("file");
        // When true, an unlimited run first writes a good file at the target, which the failed run
        // must leave intact.
        QTest::addColumn<bool>("existing"); // a good one is there before
        const QStringList backup{u"backup"_s, u"--user"_s, u"alice"_s, u"FILE"_s};
        QTest::newRow("backup over a good backup") << backup << u"alice.tar.gz"_s << true;
        QTest::newRow("backup to a new file") << backup << u"new.tar.gz"_s << false;
        QTest::newRow("export over an earlier export")
            << QStringList{u"export"_s, u"--user"_s, u"alice"_s, u"--memos"_s, u"FILE"_s} << u"memos.md"_s << true;
        QTest::newRow("export to a new file")
            << QStringList{u"export"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, u"FILE"_s} << u"contacts.vcf"_s << false;
    }
    void aFullDiskFailsAndKeepsWhatWasThere()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, file);
        QFETCH(bool, existing);
        // Enough that every file written is larger than the disk lets it be.
        QVERIFY(MemoBook(m_install->file(u"alice"_s, u"memo.dat"_s))
                    .save(u"Long"_s, noise(4000), fixedKeyEncipher())
                    .status.ok());
        // Twenty contacts, besides the long memo saved just above, make the export and the backup
        // larger than the 1024-byte limit used below.
        const AddressBook book(m_install->file(u"alice"_s, u"address.dat"_s));
        for (int n = 0; n < 20; ++n) {
            Contact c;
            c.firstName = u"Person"_s;
            c.lastName = QString::number(n);
            c.email = u"person%1@example.com"_s.arg(n);
            QVERIFY(book.save(c, SortKey::LastName, fixedKeyEncipher()).status.ok());
        }
        const QString target = path(file);
        // Only the first FILE is replaced; each row has exactly one.
        args.replace(args.indexOf(u"FILE"_s), target);
        args << u"--data"_s << data() << u"--password-stdin"_s;
        QByteArray good;
        if (existing) {
            // The good file is made without a limit and must exceed 1024 bytes, so the limited run
            // cannot possibly rewrite it whole.
            QCOMPARE(runZarn(args, "pässword\n").exitCode, 0);
            good = readFile(target);
            QVERIFY(good.size() > 1024);
        }
        // A listing of the data folder before the failing run. Comparing it afterwards shows that
        // no temporary file was left behind.
        const QStringList before = filesIn(data());

        // Every file this run writes is cut off at 1024 bytes, as a full disk would cut it.
        const Run r = runZarn(args, "pässword\n", 1024);
        QCOMPARE(r.exitCode, 1);
        // The exact line: the target path in quotes and the system's reason for the refused write,
        // taken from FileSizeLimit so the text matches the platform.
        QCOMPARE(r.err, u"zarn: \"%1\" cannot be written: %2\n"_s.arg(target, FileSizeLimit::reason()));
        QCOMPARE(filesIn(data()), before);
        // The target exists afterwards only if it existed before, and then with its earlier bytes.
        QCOMPARE(QFileInfo::exists(target), existing);
        if (existing)
            QCOMPARE(readFile(target), good);
    }

    // The wait after wrong passwords holds back the sign-in form only, as
    // the README says: the command line checks the password at once.
    void theCommandLineDoesNotWaitAfterWrongPasswords()
    {
        // Ten failures recorded against alice at the current time. The check below confirms the
        // throttle would really hold back a sign-in now.
        const SignInThrottle throttle(data(), m_install->usersPath());
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < 10; ++i)
            QVERIFY(throttle.recordFailure(u"alice"_s, now).ok());
        QVERIFY(throttle.secondsToWait(u"alice"_s, now) > 0);
        const Run r = runZarn({u"export"_s, u"--user"_s, u"alice"_s, u"--memos"_s, path(u"m.md"_s), u"--data"_s,
                               data(), u"--password-stdin"_s},
                              "pässword\n");
        // The command line ignores that wait: the right password succeeds at once and the export
        // is written.
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFile::exists(path(u"m.md"_s)));
    }

    // An account held by another running program is refused to both import and backup, with the
    // same single line, and is available again once released.
    void refusedWhileSignedInElsewhere()
    {
        // Another program holds the account, as a sign-in does.
        AccountLock signedIn(m_install->usersPath(), u"alice"_s);
        // The lock is taken by this test process, standing in for a signed-in window program.
        QVERIFY(signedIn.acquire().ok());
        const QString csv = path(u"new.csv"_s);
        writeFile(csv, "First Name,Last Name\r\nNew,Person\r\n");
        const QByteArray before = readFile(m_install->file(u"alice"_s, u"address.dat"_s));
        // Both commands are refused before touching anything: the address book keeps its bytes and
        // no archive appears.
        for (const QStringList& args :
             {QStringList{u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, csv},
              QStringList{u"backup"_s, u"--user"_s, u"alice"_s, path(u"b.tar.gz"_s)}}) {
            const Run r = runZarn(args + QStringList{u"--data"_s, data(), u"--password-stdin"_s}, "pässword\n");
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(r.err, u"zarn: The account \"alice\" is in use: it is signed in in another running Zarn. Log out there first.\n"_s);
        }
        QCOMPARE(readFile(m_install->file(u"alice"_s, u"address.dat"_s)), before);
        QVERIFY(!QFile::exists(path(u"b.tar.gz"_s)));
        // Once the lock is released, the same import succeeds, which shows that the lock alone
        // caused the refusals.
        signedIn.release();
        const Run r = runZarn({u"import"_s, u"--user"_s, u"alice"_s, u"--contacts"_s, csv, u"--data"_s, data(),
                            u"--password-stdin"_s},
                           "pässword\n");
        QCOMPARE(r.exitCode, 0);
    }

    // A backup, restored over changed data in the same installation, and then into a fresh one
    // where the account does not yet exist.
    void backupAndRestore()
    {
        const QString archive = path(u"alice.tar.gz"_s);
        Run r = runZarn({u"backup"_s, u"--user"_s, u"alice"_s, archive, u"--data"_s, data(), u"--password-stdin"_s},
                     "pässword\n");
        QCOMPARE(r.exitCode, 0);
        const QString memo = m_install->file(u"alice"_s, u"memo.dat"_s);
        // The memo file as backed up. Saving "Later" afterwards makes the restore's effect
        // visible.
        const QByteArray backedUp = readFile(memo);
        QVERIFY(MemoBook(memo).save(u"Later"_s, u"x"_s, fixedKeyEncipher()).status.ok());

        // Replacing an existing account's data needs --yes without a terminal.
        r = runZarn({u"restore"_s, archive, u"--data"_s, data(), u"--password-stdin"_s}, "pässword\n");
        // Without --yes and without a terminal, the restore is refused and the changed memo stays
        // as it is.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(u"give --yes"_s), qPrintable(r.err));
        QVERIFY(readFile(memo) != backedUp);
        // With --yes the restore proceeds, and memo.dat returns to the bytes it had at backup
        // time.
        r = runZarn({u"restore"_s, archive, u"--yes"_s, u"--data"_s, data(), u"--password-stdin"_s}, "pässword\n");
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(readFile(memo), backedUp);

        // Into a fresh installation: the account comes with the backup.
        TestInstallation fresh;
        // The fresh installation has no alice. The restore creates the account and reports that it
        // did so.
        r = runZarn({u"restore"_s, archive, u"--data"_s, fresh.path(), u"--password-stdin"_s}, "pässword\n");
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.startsWith(u"The account \"alice\" was made from the backup"_s), qPrintable(r.out));
        // The address book in the new account is byte for byte the one of the original.
        QCOMPARE(readFile(fresh.file(u"alice"_s, u"address.dat"_s)), readFile(m_install->file(u"alice"_s, u"address.dat"_s)));
        // ... and its password is the one of the backup.
        r = runZarn({u"export"_s, u"--user"_s, u"alice"_s, u"--memos"_s, path(u"m.md"_s), u"--data"_s, fresh.path(),
                  u"--password-stdin"_s},
                 "pässword\n");
        // The backup's password opens the new account, so the account record came with the
        // archive.
        QCOMPARE(r.exitCode, 0);
    }
};

// The test runs with a QCoreApplication and needs no display, which matches the program being run
// without a terminal.
QTEST_GUILESS_MAIN(TestCommand)
#include "tst_command.moc"
