/*
 * Runs the program's command-line commands. runCommand parses the arguments into Options, checks a
 * --map against the CSV file's header row, and finds the data folder. For a restore it hands over
 * to runRestore. For export, import, backup and sync it looks up the user, holds the account lock,
 * checks the password and unlocks the user's folder, then dispatches to runExport, runImport, the
 * function set by setSyncCommand, or backupUser. Passwords come from standard input with
 * --password-stdin, else from /dev/tty without echo; conflict questions and confirmations also use
 * that terminal. The failures handled here print one line to stderr through fail.
 */
#include "interop/Command.h"

#include "interop/Backup.h"
#include "interop/BookTransfer.h"
#include "interop/Csv.h"
#include "interop/FieldEncipher.h"
#include "store/DataFolder.h"
#include "store/FieldCipher.h"
#include "store/FileAccess.h"
#include "store/Password.h"
#include "store/Protection.h"
#include "users/AccountLock.h"
#include "users/UserFiles.h"
#include "users/UserRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Exit statuses: kOk for success, kFailed for a failure while running, kUsage for a bad command
// line, which is found before any password is asked.
enum Exit { kOk = 0, kFailed = 1, kUsage = 2 };

// The parsed command line. An empty string means the option was not given; parse relies on this to
// refuse repeats and options that belong to another command.
struct Options
{
    QString command;
    QString user;
    QString data;
    QString contacts;
    QString tasks;
    // Each --memos appends a file, so an import can take several; parse refuses more than one for
    // export.
    QStringList memos;
    QString logbook;
    // Any bare argument lands here, so commands that take no FILE refuse it as an option of
    // another command.
    QString file; // backup and restore
    QString asUser;
    QString onConflict;
    QString map;        // --map: the columns of a CSV file, as typed
    // Filled only by findMapColumns, after parse has already checked the syntax of map.
    CsvMapping mapping; // the same for the file's header row, once read
    bool vcard3 = false;
    bool passwordStdin = false;
    bool yes = false;
    bool help = false;
};

// One line on standard error; the status to end with.
int fail(int status, const QString& message)
{
    // Newlines become spaces so that every message really is one line on stderr.
    QString line = message;
    line.replace(u'\n', u' ');
    std::fprintf(stderr, "zarn: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
    return status;
}

void say(const QString& line)
{
    // Flushed at once, so lines on stdout keep their order relative to prompts on the terminal and
    // errors on stderr.
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString usage(const QString& command)
{
    // Chosen by the command name; an empty or unknown command falls through to the restore usage.
    if (command == u"export"_s)
        return u"usage: zarn export --user NAME (--contacts FILE.vcf|FILE.csv [--vcard3] | --tasks FILE.ics | --memos FILE.md | --logbook FILE.md) [--data DIR] [--password-stdin]"_s;
    if (command == u"import"_s)
        return u"usage: zarn import --user NAME (--contacts FILE.vcf|FILE.csv [--map COLUMN=FIELD,...] | --tasks FILE.ics | --memos FILE.md|FILE.txt ...) [--on-conflict ask|replace|add|skip] [--data DIR] [--password-stdin] (--map says which field of Zarn each named column of a CSV file goes into: first, last, street, city, state, zip, area, phone, email, web, or skip to leave it out)"_s;
    if (command == u"backup"_s)
        return u"usage: zarn backup --user NAME FILE [--data DIR] [--password-stdin]"_s;
    if (command == u"sync"_s)
        return u"usage: zarn sync --user NAME [--data DIR] [--password-stdin] (with --password-stdin the first line is the account's password, the second the server's when it is not kept)"_s;
    return u"usage: zarn restore FILE [--as NAME] [--yes] [--data DIR] [--password-stdin]"_s;
}

// Parses the arguments after the command; an empty text when they make
// sense, else what is wrong.
QString parse(const QStringList& args, Options& o)
{
    // args.at(0) is the program and args.value(1) the command, or empty when there is none;
    // options start at index 2.
    o.command = args.value(1);
    for (qsizetype i = 2; i < args.size(); ++i) {
        const QString& a = args.at(i);
        // Takes the next argument as the option's value and moves i past it. A missing or empty
        // next argument is refused, and so is a second occurrence, because into is then no longer
        // empty.
        auto value = [&](QString& into) -> QString {
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty())
                return u"%1 needs a value"_s.arg(a);
            if (!into.isEmpty())
                return u"%1 is given twice"_s.arg(a);
            into = args.at(++i);
            return QString();
        };
        QString problem;
        if (a == u"--user"_s)
            problem = value(o.user);
        else if (a == u"--data"_s)
            problem = value(o.data);
        else if (a == u"--contacts"_s)
            problem = value(o.contacts);
        else if (a == u"--tasks"_s)
            problem = value(o.tasks);
        else if (a == u"--logbook"_s)
            problem = value(o.logbook);
        else if (a == u"--as"_s)
            problem = value(o.asUser);
        else if (a == u"--on-conflict"_s)
            problem = value(o.onConflict);
        else if (a == u"--map"_s)
            problem = value(o.map);
        else if (a == u"--memos"_s) {
            // A fresh string for each --memos, so value never sees it as given twice.
            QString file;
            problem = value(file);
            o.memos.append(file);
        } else if (a == u"--vcard3"_s)
            o.vcard3 = true;
        else if (a == u"--password-stdin"_s)
            o.passwordStdin = true;
        else if (a == u"--yes"_s)
            o.yes = true;
        else if (a == u"--help"_s || a == u"-h"_s) {
            // --help ends parsing at once: later arguments and the per-command checks below are
            // skipped.
            o.help = true;
            return QString();
        }
        else if (a.startsWith(u'-') && a.size() > 1)
            problem = u"unknown option %1"_s.arg(a);
        else if (o.file.isEmpty())
            o.file = a;
        else
            problem = u"unexpected argument \"%1\""_s.arg(a);
        if (!problem.isEmpty())
            return problem;
    }
    // How many of the four book options were given; for example, --contacts a.vcf --tasks b.ics
    // gives 2, which export accepts and import refuses.
    const int kinds = int(!o.contacts.isEmpty()) + int(!o.tasks.isEmpty()) + int(!o.memos.isEmpty())
                      + int(!o.logbook.isEmpty());
    if (o.command == u"export"_s) {
        if (o.user.isEmpty())
            return u"--user NAME is missing"_s;
        if (kinds == 0)
            return u"say what to export: --contacts, --tasks, --memos or --logbook"_s;
        if (o.memos.size() > 1)
            return u"--memos is given twice"_s;
        if (!o.file.isEmpty() || !o.asUser.isEmpty() || !o.onConflict.isEmpty() || o.yes || !o.map.isEmpty())
            return u"an option of another command was given"_s;
        // contactFormatOf gives nullopt for any name that is not .vcf, .vcard or .csv.
        if (!o.contacts.isEmpty() && !contactFormatOf(o.contacts))
            return u"the contacts file must end in .vcf or .csv"_s;
    } else if (o.command == u"import"_s) {
        if (o.user.isEmpty())
            return u"--user NAME is missing"_s;
        // The log book can be exported but not imported.
        if (kinds != 1 || !o.logbook.isEmpty())
            return u"say what to import, one kind at a time: --contacts, --tasks or --memos"_s;
        if (!o.file.isEmpty() || !o.asUser.isEmpty() || o.yes || o.vcard3)
            return u"an option of another command was given"_s;
        static const QStringList policies{u"ask"_s, u"replace"_s, u"add"_s, u"skip"_s};
        if (!o.onConflict.isEmpty() && !policies.contains(o.onConflict))
            return u"--on-conflict takes ask, replace, add or skip"_s;
        if (!o.map.isEmpty()) {
            if (o.contacts.isEmpty())
                return u"--map goes with --contacts and a CSV file"_s;
            // Only a name that says vCard is refused here; a .csv name passes, and findMapColumns
            // later checks the content.
            if (contactFormatOf(o.contacts) == ContactFormat::VCard4)
                return u"--map is for a CSV file; %1 is a vCard file"_s.arg(o.contacts);
            // This only checks the COLUMN=FIELD syntax; matching against the file's header waits
            // until the file is read.
            if (const CsvMapPairs pairs = parseCsvMapPairs(o.map); !pairs.ok())
                return pairs.error;
        }
    } else if (o.command == u"backup"_s) {
        if (o.user.isEmpty())
            return u"--user NAME is missing"_s;
        if (o.file.isEmpty())
            return u"the backup FILE is missing"_s;
        if (kinds > 0 || !o.asUser.isEmpty() || !o.onConflict.isEmpty() || o.yes || o.vcard3 || !o.map.isEmpty())
            return u"an option of another command was given"_s;
    } else if (o.command == u"sync"_s) {
        if (o.user.isEmpty())
            return u"--user NAME is missing"_s;
        if (kinds > 0 || !o.file.isEmpty() || !o.asUser.isEmpty() || !o.onConflict.isEmpty() || o.yes || o.vcard3
            || !o.map.isEmpty())
            return u"an option of another command was given"_s;
    } else if (o.command == u"restore"_s) {
        if (o.file.isEmpty())
            return u"the backup FILE is missing"_s;
        if (kinds > 0 || !o.user.isEmpty() || !o.onConflict.isEmpty() || o.vcard3 || !o.map.isEmpty())
            return u"an option of another command was given (restore takes the user from the backup; --as NAME renames)"_s;
    }
    return QString();
}

// The columns --map names, found in the header row of the contacts file:
// an empty text when they are all there (or the file cannot be read, which
// the import then reports), else what is wrong.
QString findMapColumns(Options& o)
{
    // A file that cannot be read returns no problem, so the import reports it later with the
    // file's name.
    QByteArray bytes;
    if (const Status read = readImportFile(o.contacts, bytes); !read.ok())
        return QString();
    // Decided by content as well as name, so a .csv file whose bytes start with a vCard BEGIN line
    // is refused.
    if (contactFormatOf(o.contacts, bytes) != ContactFormat::Csv)
        return u"--map is for a CSV file; %1 is a vCard file"_s.arg(o.contacts);
    const CsvHeader header = readCsvHeader(bytes);
    if (!header.ok())
        return QString();
    // Matches the --map column names against the header titles; the file name is passed so an
    // error can name the file.
    const CsvMappingFor found = csvMappingFor(parseCsvMapPairs(o.map), header.titles, o.contacts);
    if (!found.ok())
        return found.error;
    o.mapping = found.mapping;
    return QString();
}

// The controlling terminal, for the password and for questions; null when
// there is none.
FILE* terminal()
{
    // Opened once, on the first call, and kept for the life of the process; it is null when there
    // is no controlling terminal. Passwords, conflict questions and confirmations all share this
    // stream.
    static FILE* tty = std::fopen("/dev/tty", "r+");
    return tty;
}

bool readLine(FILE* in, std::string& line)
{
    // Reads up to a newline or EOF and drops a trailing CR so CRLF input works. It returns false
    // only when EOF comes before any character, so a last line without a newline still counts.
    line.clear();
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line += char(c);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return c != EOF || !line.empty();
}

SyncCommand& syncCommand()
{
    // A function-local static holding the sync entry point. It stays empty until setSyncCommand
    // fills it, and runCommand checks for that before a sync.
    static SyncCommand command;
    return command;
}

// A secret: the next line of standard input, or typed on the terminal
// without echo after `prompt`. nullopt (with `problem`) when there is no
// way to get it.
std::optional<QString> readSecretLine(const Options& o, const QString& prompt, QString& problem)
{
    std::string line;
    // Successive calls take successive lines of standard input: first the account's password, then
    // a backup's or a server's.
    if (o.passwordStdin) {
        if (!readLine(stdin, line)) {
            problem = u"no password on standard input"_s;
            return std::nullopt;
        }
        return QString::fromUtf8(line.data(), qsizetype(line.size()));
    }
    FILE* tty = terminal();
    if (!tty) {
        problem = u"there is no terminal to ask for the password; give it on standard input with --password-stdin"_s;
        return std::nullopt;
    }
    // Echo goes off before the prompt, and what was typed ahead is kept.
    termios saved{};
    // When the terminal's settings cannot be read, the password is read with echo unchanged.
    const bool isTty = ::tcgetattr(fileno(tty), &saved) == 0;
    if (isTty) {
        termios quiet = saved;
        // ECHO off hides what is typed; ECHONL still echoes the Enter key, so the next output
        // starts on a fresh line.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fileno(tty), TCSANOW, &quiet);
    }
    std::fprintf(tty, "%s: ", prompt.toUtf8().constData());
    std::fflush(tty);
    const bool got = readLine(tty, line);
    // The saved settings are restored before got is checked, so echo comes back even when input
    // ended.
    if (isTty)
        ::tcsetattr(fileno(tty), TCSANOW, &saved);
    if (!got) {
        problem = u"no password was typed"_s;
        return std::nullopt;
    }
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

// The account's password: the first line of standard input, or typed on
// the terminal without echo.
std::optional<QString> readPassword(const Options& o, const QString& user, QString& problem)
{
    // The terminal prompt reads, for example, "Password for alice: ".
    return readSecretLine(o, u"Password for %1"_s.arg(user), problem);
}

// A yes/no or a letter asked on the terminal; empty when there is none.
QString askTerminal(const QString& question)
{
    // Returns a null string when there is no terminal or input ended; askConflict takes that as
    // cancel. The answer is trimmed so surrounding spaces do not matter.
    FILE* tty = terminal();
    if (!tty)
        return QString();
    std::fprintf(tty, "%s ", question.toUtf8().constData());
    std::fflush(tty);
    std::string line;
    if (!readLine(tty, line))
        return QString();
    return QString::fromUtf8(line.data(), qsizetype(line.size())).trimmed();
}

// runImport installs this only when the terminal exists and is a tty, so tty is not null here. An
// answer it does not recognise asks again. Upper-case letters apply the choice to all later
// conflicts.
ConflictChoice askConflict(const ImportConflict& c)
{
    FILE* tty = terminal();
    // inFile tells a duplicate earlier in the same file apart from one already stored in the book.
    std::fprintf(tty, "\n\"%s\" is already %s.\n  stored:  %s\n  in file: %s (line %d)\n",
                 c.key.toUtf8().constData(), c.inFile ? "earlier in the file" : "stored",
                 c.existing.toUtf8().constData(), c.incoming.toUtf8().constData(), c.line);
    for (;;) {
        const QString answer = askTerminal(
            u"Replace, add as new, skip? r/a/s for this one, R/A/S for all such, c to cancel:"_s);
        if (answer == u"r"_s) return ConflictChoice::Replace;
        if (answer == u"a"_s) return ConflictChoice::AddAsNew;
        if (answer == u"s"_s) return ConflictChoice::Skip;
        if (answer == u"R"_s) return ConflictChoice::ReplaceAll;
        if (answer == u"A"_s) return ConflictChoice::AddAllAsNew;
        if (answer == u"S"_s) return ConflictChoice::SkipAll;
        if (answer == u"c"_s || answer == u"C"_s || answer.isNull()) return ConflictChoice::Cancel;
    }
}

// The stored password field of `user`, or why there is none.
std::optional<QByteArray> passwordField(const UserRegistry& registry, const QString& user, QString& problem)
{
    // Reads the whole registry on each call; findUser gives a negative index when the name is
    // absent.
    const ReadResult users = registry.read();
    if (!users.ok()) {
        problem = users.error;
        return std::nullopt;
    }
    const qsizetype index = findUser(users.records, user);
    if (index < 0) {
        problem = u"there is no user \"%1\" in %2"_s.arg(user, QDir::toNativeSeparators(QFileInfo(registry.filePath()).absolutePath()));
        return std::nullopt;
    }
    // The field as stored, still enciphered; callers run it through decipherText before use.
    return users.records.at(index).at(UserField::Password).text;
}

// Asks for the password and checks it against `storedField`; `typedOut`
// (if given) receives it.
int checkPasswordFor(const Options& o, const QString& user, const QByteArray& storedField,
                     QString* typedOut = nullptr)
{
    QString problem;
    const std::optional<QString> typed = readPassword(o, user, problem);
    if (!typed)
        return fail(kFailed, problem);
    // damaged tells an unreadable stored hash apart from a password that simply does not match.
    const PasswordCheck check = checkPassword(decipherText(storedField), *typed);
    if (check.damaged)
        return fail(kFailed, kDamagedHash.arg(user));
    if (!check.matches)
        return fail(kFailed, u"wrong password for \"%1\""_s.arg(user));
    // Written only after a successful check.
    if (typedOut)
        *typedOut = *typed;
    return kOk;
}

int runExport(const Options& o, const UserFiles& files)
{
    if (!o.contacts.isEmpty()) {
        // Dereferencing is safe because parse refused a contacts name with no format. --vcard3
        // matters only for vCard files.
        const ContactFormat format = *contactFormatOf(o.contacts) == ContactFormat::Csv ? ContactFormat::Csv
                                     : o.vcard3                                        ? ContactFormat::VCard3
                                                                                       : ContactFormat::VCard4;
        // Exports run in this order and the first failure stops the rest; files already written
        // are kept.
        if (Status s = exportContacts(files.address, o.contacts, format); !s.ok())
            return fail(kFailed, s.message());
        say(u"Contacts exported to %1."_s.arg(o.contacts));
    }
    if (!o.tasks.isEmpty()) {
        // Tasks are stamped with local time, while contacts get exportContacts' default current
        // UTC time.
        if (Status s = exportTasks(files.todo, o.tasks, QDateTime::currentDateTime()); !s.ok())
            return fail(kFailed, s.message());
        say(u"Tasks exported to %1."_s.arg(o.tasks));
    }
    if (!o.memos.isEmpty()) {
        if (Status s = exportMemos(files.memo, o.memos.first()); !s.ok())
            return fail(kFailed, s.message());
        say(u"Memos exported to %1."_s.arg(o.memos.first()));
    }
    if (!o.logbook.isEmpty()) {
        if (Status s = exportLogBook(files.logbook, o.logbook); !s.ok())
            return fail(kFailed, s.message());
        say(u"Log book exported to %1."_s.arg(o.logbook));
    }
    return kOk;
}

int runImport(const Options& o, const UserFiles& files)
{
    ImportOptions options;
    // The default policy is ask. When there is no usable terminal, options.ask stays unset.
    const QString policy = o.onConflict.isEmpty() ? u"ask"_s : o.onConflict;
    if (policy == u"replace"_s)
        options.policy = ConflictPolicy::Replace;
    else if (policy == u"add"_s)
        options.policy = ConflictPolicy::AddAsNew;
    else if (policy == u"skip"_s)
        options.policy = ConflictPolicy::Skip;
    else if (terminal() && ::isatty(fileno(terminal())))
        options.ask = askConflict; // without a terminal a conflict ends the import
    const Encipher encipher = bulkEncipher();
    ImportOutcome outcome;
    // Singular and plural nouns used in the report's lines.
    QString one, many;
    if (!o.contacts.isEmpty()) {
        outcome = o.map.isEmpty() ? importContactsFile(files.address, o.contacts, encipher, options)
                                  : importContactsCsvFile(files.address, o.contacts, o.mapping, encipher, options);
        one = u"contact"_s, many = u"contacts"_s;
    } else if (!o.tasks.isEmpty()) {
        outcome = importTasksFile(files.todo, o.tasks, encipher, options);
        one = u"task"_s, many = u"tasks"_s;
    } else {
        outcome = importMemoFiles(files.memo, o.memos, encipher, options);
        one = u"memo"_s, many = u"memos"_s;
    }
    if (!outcome.ok()) {
        QString error = outcome.error;
        // The hints are added by matching the error's wording, so they depend on that exact text.
        if (policy == u"ask"_s && !options.ask && error.contains(u"would be replaced"_s))
            error += u" (there is no terminal to ask: give --on-conflict replace, add or skip)"_s;
        if (error.contains(u"names no column Zarn knows"_s))
            error += u" (name the fields of its columns with --map COLUMN=FIELD,...)"_s;
        return fail(kFailed, u"nothing was imported. "_s + error);
    }
    // The report is read only after ok() has passed.
    for (const QString& line : outcome.report->lines(one, many))
        say(line);
    return kOk;
}

int runRestore(const Options& o, const QString& dataFolder)
{
    const BackupContents backup = readBackup(o.file);
    if (!backup.ok())
        return fail(kFailed, backup.error);
    const QString target = o.asUser.isEmpty() ? backup.user : o.asUser;
    // The backup's own user name unless --as renames it. Length is checked here too; when only the
    // length fails, problem is empty and the message ends after its first sentence.
    if (const QString problem = userNameProblem(target); !problem.isEmpty() || target.size() > kMaxUserNameLength)
        return fail(kFailed, u"\"%1\" cannot be a user name. %2"_s.arg(target, problem));
    const UserRegistry registry(Installation::at(dataFolder));
    // The lock is taken before the account is looked up, so the lookup and the restore both happen
    // under the same hold.
    AccountLock hold(registry.usersPath(), target);
    if (Status held = hold.acquire(); !held.ok())
        return fail(kFailed, held.message());
    // An existing account is restored by its own password, a new one by the
    // password the backup holds.
    QString problem;
    std::optional<QByteArray> field = passwordField(registry, target, problem);
    const bool exists = field.has_value();
    if (!exists) {
        Record account;
        // The stored account line may end in CRLF; it is cut off before parseRecord reads the
        // line.
        const QByteArray line = backup.accountRecord.endsWith("\r\n") ? backup.accountRecord.chopped(2) : backup.accountRecord;
        if (!parseRecord(line, kUserFields, account))
            return fail(kFailed, u"the backup's account.dat cannot be read"_s);
        field = account.at(UserField::Password).text;
    }
    QString typed;
    // The password is checked before any confirmation, and what was typed is kept for
    // knownPassword.
    if (const int checked = checkPasswordFor(o, target, *field, &typed); checked != kOk)
        return checked;
    RestoreOptions options;
    options.asUser = o.asUser;
    // A protected backup made with another password asks for that one too:
    // the next line of standard input, or the terminal.
    options.knownPassword = typed;
    // On the terminal the prompt goes to stderr first; with --password-stdin the next line is read
    // without a prompt. readPassword then shows "Password for the backup".
    options.askPassword = [&o](const QString& prompt) -> std::optional<QString> {
        if (!o.passwordStdin)
            std::fprintf(stderr, "%s\n", prompt.toUtf8().constData());
        QString problem;
        return readPassword(o, u"the backup"_s, problem);
    };
    options.encipher = bulkEncipher();
    // --yes always accepts. Otherwise only y, Y or yes accept, and no terminal gives an empty
    // answer, which means no.
    options.confirm = [&o](const QString& question) {
        if (o.yes)
            return true;
        const QString answer = askTerminal(question + u" Replace it? [y/N]"_s);
        return answer == u"y"_s || answer == u"Y"_s || answer == u"yes"_s;
    };
    // Refuses before restoreBackup runs, so an existing account with no --yes and no terminal is
    // left untouched.
    if (exists && !o.yes && !terminal())
        return fail(kFailed, u"\"%1\" exists: nothing was restored (give --yes to replace its data without a question)"_s.arg(target));
    const RestoreResult restored = restoreBackup(dataFolder, backup, options);
    if (!restored.status.ok())
        return fail(kFailed, restored.status.message());
    if (restored.accountMade)
        say(u"The account \"%1\" was made from the backup of %2; it signs in with the password it had then."_s
                .arg(restored.user, backup.made.toString(u"yyyy-MM-dd HH:mm"_s)));
    else
        say(u"The data of \"%1\" was restored from the backup of %2."_s.arg(restored.user, backup.made.toString(u"yyyy-MM-dd HH:mm"_s)));
    // Printed only when restoreBackup names a safety backup.
    if (!restored.safetyBackup.isEmpty())
        say(u"What it replaced is kept in %1."_s.arg(restored.safetyBackup));
    return kOk;
}

} // namespace

// An exact, case-sensitive match against the five command names; a null pointer gives false.
bool isCommand(const char* firstArgument)
{
    if (!firstArgument)
        return false;
    for (const char* c : {"export", "import", "backup", "restore", "sync"})
        if (std::strcmp(firstArgument, c) == 0)
            return true;
    return false;
}

void setSyncCommand(SyncCommand command)
{
    // Must be called before runCommand for sync to be available; otherwise sync fails with the
    // built-without-sync message.
    syncCommand() = std::move(command);
}

int runCommand(int argc, char* argv[])
{
    // Needed for arguments() and applicationDirPath() below.
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = QCoreApplication::arguments();
    // Parse problems end with kUsage and the usage of the command that was given.
    if (const QString problem = parse(args, o); !problem.isEmpty())
        return fail(kUsage, problem + u"; "_s + usage(o.command));
    if (o.help) {
        say(usage(o.command));
        return kOk;
    }
    // A --map that does not fit the file is told before any password.
    if (!o.map.isEmpty())
        if (const QString problem = findMapColumns(o); !problem.isEmpty())
            return fail(kUsage, problem);
    // The data folder the windows use: the program's folder, or for an
    // installed program the user's data folder; --data names another one,
    // which must exist.
    QString dataFolder;
    if (o.data.isEmpty()) {
        QString problem;
        dataFolder = zarn::dataFolder(QCoreApplication::applicationDirPath(), QString(), &problem);
        if (dataFolder.isEmpty())
            return fail(kFailed, problem);
    } else {
        // A relative --data path is resolved against the current directory.
        dataFolder = QDir(o.data).absolutePath();
        if (!QFileInfo(dataFolder).isDir())
            return fail(kFailed, u"the data folder %1 does not exist"_s.arg(dataFolder));
    }
    // Restore branches off before the user lookup, because its user comes from the backup;
    // runRestore does its own lock and password check.
    if (o.command == u"restore"_s)
        return runRestore(o, dataFolder);

    const QString& user = o.user;
    if (const QString problem = userNameProblem(user); !problem.isEmpty())
        return fail(kFailed, u"\"%1\" cannot be a user name. %2"_s.arg(user, problem));
    const UserRegistry registry(Installation::at(dataFolder));
    QString problem;
    // The user must already exist. The order is lookup, lock, password, folder check, then unlock.
    const std::optional<QByteArray> field = passwordField(registry, user, problem);
    if (!field)
        return fail(kFailed, problem);
    // The account is held as a sign-in holds it: refused while it is signed
    // in in another program, and no window signs it in meanwhile.
    AccountLock hold(registry.usersPath(), user);
    if (Status held = hold.acquire(); !held.ok())
        return fail(kFailed, held.message());
    QString typed;
    if (const int checked = checkPasswordFor(o, user, *field, &typed); checked != kOk)
        return checked;
    const UserFiles files = Installation::at(dataFolder).userFiles(user);
    if (!QFileInfo(files.folder).isDir())
        return fail(kFailed, u"the folder of \"%1\" is missing"_s.arg(user));
    // Protected data opens as at a sign-in (a switch a crash cut short is
    // finished first, so a backup holds sealed files only); letting go of
    // the account forgets the key.
    const KnownProtection known = isProtectedAccountHash(decipherText(*field)) ? KnownProtection::Protected
                                                                              : KnownProtection::Unknown;
    // The folder is checked before unlockFolder touches it.
    if (Status checked = checkRealFolder(files.folder); !checked.ok())
        return fail(kFailed, checked.message());
    if (Status unlocked = unlockFolder(files.folder, typed, known); !unlocked.ok())
        return fail(kFailed, unlocked.message());
    if (o.command == u"export"_s)
        return runExport(o, files);
    if (o.command == u"import"_s)
        return runImport(o, files);
    if (o.command == u"sync"_s) {
        if (!syncCommand())
            return fail(kFailed, u"this program was built without sync"_s);
        SyncCommandContext context;
        context.user = user;
        context.userFolder = files.folder;
        // Sync reads secrets through the same path, so with --password-stdin it takes the lines
        // after the account password.
        context.readSecret = [&o](const QString& prompt, QString& problem) { return readSecretLine(o, prompt, problem); };
        return syncCommand()(context);
    }
    // The only command left here is backup, and o.file is where it is written.
    if (Status s = backupUser(dataFolder, user, o.file); !s.ok())
        return fail(kFailed, s.message());
    say(u"Backup of \"%1\" written to %2."_s.arg(user, o.file));
    return kOk;
}

} // namespace zarn
