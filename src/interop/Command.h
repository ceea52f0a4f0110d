#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace zarn {

// The command line for moving data in and out without windows:
//
//   zarn export  --user NAME --contacts FILE.vcf|FILE.csv | --tasks FILE.ics
//                            | --memos FILE.md | --logbook FILE.md
//   zarn import  --user NAME --contacts FILE [--map COLUMN=FIELD,...] | --tasks FILE.ics
//                | --memos FILE ... [--on-conflict ask|replace|add|skip]
//   zarn backup  --user NAME FILE
//   zarn restore FILE [--as NAME] [--yes]
//   zarn sync    --user NAME
//
// and for each: --data DIR (the data folder; the program's folder when not
// given) and --password-stdin (the password as the first line of standard
// input instead of asked on the terminal). It takes the locks the windows
// take: an account signed in elsewhere is refused. Exit status 0 on
// success, 1 when the work failed and 2 for a command line that cannot be
// understood, with one line on standard error. --map names the field of
// Zarn (first, last, street, city, state, zip, area, phone, email, web, or
// skip) that a column of a CSV file goes into, by the column's title.

// The sync command's own work, which the sync library (above this one)
// hands in: it runs once the account is held, its password checked and its
// folder unlocked. `readSecret` reads a further secret (the server
// password) as the account's password was read: the next line of standard
// input with --password-stdin, else typed on the terminal.
struct SyncCommandContext
{
    QString user;
    QString userFolder;
    std::function<std::optional<QString>(const QString& prompt, QString& problem)> readSecret;
};
using SyncCommand = std::function<int(const SyncCommandContext&)>;
void setSyncCommand(SyncCommand command);

// Whether the program's first argument names one of these commands.
bool isCommand(const char* firstArgument);

int runCommand(int argc, char* argv[]);

} // namespace zarn
