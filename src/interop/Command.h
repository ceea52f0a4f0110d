#pragma once

namespace zarn {

// The command line for moving data in and out without windows:
//
//   zarn export  --user NAME --contacts FILE.vcf|FILE.csv | --tasks FILE.ics
//                            | --memos FILE.md | --logbook FILE.md
//   zarn import  --user NAME --contacts FILE | --tasks FILE.ics | --memos FILE ...
//                [--on-conflict ask|replace|add|skip]
//   zarn backup  --user NAME FILE
//   zarn restore FILE [--as NAME] [--yes]
//
// and for each: --data DIR (the data folder; the program's folder when not
// given) and --password-stdin (the password as the first line of standard
// input instead of asked on the terminal). It takes the locks the windows
// take: an account signed in elsewhere is refused. Exit status 0 on
// success, 1 when the work failed and 2 for a command line that cannot be
// understood, with one line on standard error.

// Whether the program's first argument names one of these commands.
bool isCommand(const char* firstArgument);

int runCommand(int argc, char* argv[]);

} // namespace zarn
