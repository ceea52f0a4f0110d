#pragma once

#include <QString>

namespace zarn {

// Where an installation keeps its files. The read-only part (the artwork in
// GRAPHICS, the cues in SOUNDS and the templates USERS/*.def) lies in the
// asset folder; the data (user.dat, zarn.set, USERS with one folder per
// user and a copy of the templates) in the data folder. A program folder
// that holds everything and may be written is both, as a copied program
// folder always was.

// The asset folder of a program started from `programFolder`: that folder
// when it holds GRAPHICS (the build's program folder or a copy of it),
// otherwise the installed place that the build named for it
// (PREFIX/share/zarn beside PREFIX/bin) when that holds GRAPHICS, and the
// program folder again when neither does.
QString assetFolder(const QString& programFolder);

// Chooses the data folder and makes it ready:
// - `explicitFolder` (the `--data` option) when it is given; a relative
//   path is taken from the current folder. A folder that does not exist
//   yet is made and gets the templates.
// - the program folder when it holds the assets and may be written;
// - otherwise the user's data folder: "zarn" in the XDG data folder
//   ($XDG_DATA_HOME/zarn, by default ~/.local/share/zarn; the program's
//   QStandardPaths::AppDataLocation).
//   Made for the first time, it starts as a copy of what the asset folder
//   holds besides the artwork, the sounds and the program: the templates,
//   and any data found there (registry, superuser password, user folders,
//   backups: a program folder that someone set up and then made read-only).
// A folder made here is private (0700, its files 0600) and appears whole or
// not at all. A data folder that exists gets any template it lacks; its
// other files are never touched. Returns the folder as an absolute, clean
// path, or an empty text with `problem` saying why there is none.
QString dataFolder(const QString& programFolder, const QString& explicitFolder, QString* problem);

} // namespace zarn
