#pragma once

#include <QFunctionPointer>
#include <QString>

namespace zarn {

// The program's modules (the sound system, sync's network and keyring
// part) are loaded when first needed, not at start-up. A module lies beside
// the program in a program folder and in the library folder of an
// installation; ZARN_MODULE_DIR names another folder first, for programs
// run from elsewhere (tests, benchmarks).
//
// The function `entry` of the module `name` ("zarn-sound"), the module
// loaded for good; nothing when it cannot be loaded, and `problem` then
// says why.
QFunctionPointer moduleEntry(const QString& name, const char* entry, QString* problem = nullptr);

} // namespace zarn
