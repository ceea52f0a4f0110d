#pragma once

#include <QString>

namespace zarn {

enum class StartUpResult { ShowSignIn, Quit };

// Fills the fold table, sets the folder paths (the data folder, and the
// folder of the artwork and sounds, the data folder when not given) and
// makes sure a superuser password exists, asking for one on the first run.
// Quit when the user cancels the first-run question or the password cannot
// be stored.
StartUpResult startUp(const QString& dataPath, const QString& assetPath = QString());

} // namespace zarn
