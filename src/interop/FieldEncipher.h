#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace zarn {

// Turns a plain text into its stored field, as the books take it.
using Encipher = std::function<QByteArray(const QString&)>;

// The cipher for work on many records at once (an import, the command
// line): keys drawn as the windows draw them, from the time of day, but
// from a generator that is cheap to reseed, since every field reseeds it.
// The clock is read once, when the cipher is made: make one per import.
// Needs no widgets and shows nothing.
Encipher bulkEncipher();

} // namespace zarn
