#pragma once

#include <QString>

namespace zarn {

// The libraries opened at their first use (LazyLibraries.cpp).
enum class LazyLibrary {
    ICalendar, // libical: tasks in iCalendar files and task sync
    Archive,   // libarchive: backups and restores
};

// Why the library cannot be used, in a sentence that names it ("iCalendar
// support is not available: libical.so.3 cannot be loaded (…)."); empty
// when it can. The first call opens the library and looks up every
// function Zarn calls in it; the answer is kept. Work that needs the
// library asks first and fails with this message rather than end the
// program at its first call.
QString lazyLibraryProblem(LazyLibrary library);

// The library's version ("libarchive 3.7.2") when it has been opened and
// can be used, without opening it; empty while it has not been needed
// yet (or cannot be loaded).
QString lazyLibraryVersion(LazyLibrary library);

} // namespace zarn
