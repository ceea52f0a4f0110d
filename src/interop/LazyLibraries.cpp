// libical and libarchive are opened at their first use (an iCalendar
// import or export, a backup or a restore), not when the program starts:
// the windows of a sign-in never need them. Each function of theirs that
// this library calls is defined here with the library's own signature (the
// compiler checks it against the library's header) and forwards to the
// library, loaded at the first call. Work that needs a library asks
// lazyLibraryProblem() first, which opens it and looks up every function
// named here, so a missing or broken library is an error with a message;
// a call that still finds none (a caller that did not ask) ends the program
// with that message.

#include "interop/LazyLibraries.h"

#include <libical/ical.h>

#include <archive.h>
#include <archive_entry.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace {

// One shared library opened on demand. file and what are fixed when it is built; handle, usable
// and problem are written only inside open's call_once body.
struct Library
{
    // The name handed to dlopen; it comes from the build (ZARN_LIBICAL_SONAME or
    // ZARN_LIBARCHIVE_SONAME).
    const char* file;
    // Its first letter also picks the verb of the message: 'B' gives "are", any other gives "is".
    const char* what; // what Zarn does with it, for the message
    // Makes open's body run once even when several threads ask at the same time. Later callers
    // wait until the first has finished, then see what it wrote.
    std::once_flag once = {};
    // Null until dlopen succeeds. It stays set when a function lookup then fails, so usable, not
    // handle, tells whether the library can be used.
    void* handle = nullptr;
    // Opened with every function found: read by lazyLibraryVersion(), which
    // never opens the library itself.
    std::atomic<bool> usable = false;
    // Written only inside call_once. Every reader calls open first, so it reads the finished text.
    QString problem = {};              // why it cannot be used; empty: it can
    // Filled before main by the listed_ initializers that ZARN_FORWARD defines, one name per
    // forwarder. g_ical and g_archive are defined above those forwarders in this same file, so
    // they are built before the pushes run.
    std::vector<const char*> names = {}; // every function forwarded to it
};

// The two instances that every forwarder and both public functions share; e.g. a failed load gives
// "iCalendar support is not available: ..." or "Backups are not available: ...".
Library g_ical{ZARN_LIBICAL_SONAME, "iCalendar support"};
Library g_archive{ZARN_LIBARCHIVE_SONAME, "Backups"};

// Opens the library and looks up every function Zarn calls in it, once.
void open(Library& library)
{
    // A library that failed once is never tried again, so its problem text stays the same for the
    // rest of the run.
    std::call_once(library.once, [&library] {
        // RTLD_NOW resolves the library's own symbols at load, so a broken dependency fails here,
        // with a message, instead of at some later call. RTLD_LOCAL keeps the library's symbols
        // from resolving libraries loaded after it.
        library.handle = ::dlopen(library.file, RTLD_NOW | RTLD_LOCAL);
        // Builds problem as "<what> is|are not available: <why>". Each failure path sets it once
        // and then returns, so the first fault met is the one reported.
        const auto unavailable = [&library](const QString& why) {
            library.problem = u"%1 %2 not available: %3"_s.arg(QString::fromLatin1(library.what),
                                                               library.what[0] == 'B' ? u"are"_s : u"is"_s, why);
        };
        if (!library.handle) {
            // dlerror can return null; an empty text stands in for it then.
            const char* error = ::dlerror();
            unavailable(u"%1 cannot be loaded (%2)."_s.arg(QString::fromLatin1(library.file),
                                                          QString::fromLocal8Bit(error ? error : "")));
            return;
        }
        // Every listed name is checked up front. A missing function then surfaces through
        // lazyLibraryProblem before the work starts, instead of aborting halfway through an import
        // or a backup.
        for (const char* name : library.names) {
            // The pointer found here is not kept; each forwarder looks up its own again through
            // symbolOf at its first call.
            if (!::dlsym(library.handle, name)) {
                unavailable(u"%1 lacks %2, which Zarn calls."_s.arg(QString::fromLatin1(library.file),
                                                                    QString::fromLatin1(name)));
                return;
            }
        }
        // Set last, after every lookup succeeded, so lazyLibraryVersion sees true only for a
        // library with all its functions.
        library.usable = true;
    });
}

// Called from a forwarder's static initializer, once per forwarded function. It returns the
// library's function or ends the program.
void* symbolOf(Library& library, const char* name)
{
    // Opens on demand, so a forwarder called before anyone asked lazyLibraryProblem still loads
    // the library.
    open(library);
    // With no handle (the load failed) there is nothing to look in, and the lookup counts as not
    // found.
    void* symbol = library.handle ? ::dlsym(library.handle, name) : nullptr;
    // A forwarder has only the library's own signature and so no way to hand back an error. A
    // missing function therefore prints problem to stderr and aborts.
    if (!symbol) {
        std::fprintf(stderr, "zarn: %s\n", library.problem.toLocal8Bit().constData());
        std::abort();
    }
    return symbol;
}

} // namespace

// Opens the library on the first call. An empty result means the library loaded and every listed
// function was found; later calls return the same text without trying again.
QString zarn::lazyLibraryProblem(LazyLibrary library)
{
    // Any value other than ICalendar selects libarchive.
    Library& l = library == LazyLibrary::ICalendar ? g_ical : g_archive;
    open(l);
    return l.problem;
}

// Never opens the library. The result stays empty until some earlier call opened it with every
// function found, so a library not yet used reports no version.
QString zarn::lazyLibraryVersion(LazyLibrary library)
{
    Library& l = library == LazyLibrary::ICalendar ? g_ical : g_archive;
    // usable is atomic, so this read needs no lock while another thread is inside open.
    if (!l.usable)
        return {};
    // The text names the version the program was built against, which can differ from the file
    // actually loaded.
    if (library == LazyLibrary::ICalendar)
        // libical tells its version in its header only: the one built with.
        return u"libical "_s + QString::fromLatin1(ICAL_VERSION);
    using VersionString = const char* (*)();
    // archive_version_string is looked up here directly rather than through a forwarder. It is not
    // in names, so open does not demand it and its absence aborts nothing.
    const auto version = reinterpret_cast<VersionString>(::dlsym(l.handle, "archive_version_string"));
    // Without that function the text is the file name of the library instead.
    return version ? QString::fromLatin1(version()) : QString::fromLatin1(l.file);
}

// A definition of `name` that calls the library's (looked up once), and
// its name on the library's list.
#define ZARN_FORWARD(lib, ret, name, params, args)                                                               \
    [[maybe_unused]] static const bool listed_##name = (g_##lib.names.push_back(#name), true);                                  \
    extern "C" ret name params                                                                                 \
    {                                                                                                          \
        static const auto real = reinterpret_cast<ret(*) params>(symbolOf(g_##lib, #name));                  \
        return real args;                                                                                      \
    }

// Each line defines one of the library's C functions here, with extern "C" and the library's own
// signature, so the rest of the program links against these definitions. The function-local static
// real is initialized once, even across threads, by looking up the library's function at the first
// call; later calls go straight through it. The listed_ flag adds the name to the list that open
// checks. A function of the library that is called but not forwarded here is not loaded by this
// scheme.
ZARN_FORWARD(archive, __LA_MODE_T, archive_entry_filetype, (struct archive_entry * a0), (a0))
ZARN_FORWARD(archive, void, archive_entry_free, (struct archive_entry * a0), (a0))
ZARN_FORWARD(archive, struct archive_entry *, archive_entry_new, (), ())
ZARN_FORWARD(archive, const char *, archive_entry_pathname, (struct archive_entry * a0), (a0))
ZARN_FORWARD(archive, const char *, archive_entry_pathname_utf8, (struct archive_entry * a0), (a0))
ZARN_FORWARD(archive, void, archive_entry_set_filetype, (struct archive_entry * a0, unsigned int a1), (a0, a1))
ZARN_FORWARD(archive, void, archive_entry_set_mtime, (struct archive_entry * a0, time_t a1, long a2), (a0, a1, a2))
ZARN_FORWARD(archive, void, archive_entry_set_pathname_utf8, (struct archive_entry * a0, const char * a1), (a0, a1))
ZARN_FORWARD(archive, void, archive_entry_set_perm, (struct archive_entry * a0, __LA_MODE_T a1), (a0, a1))
ZARN_FORWARD(archive, void, archive_entry_set_size, (struct archive_entry * a0, la_int64_t a1), (a0, a1))
ZARN_FORWARD(archive, la_int64_t, archive_entry_size, (struct archive_entry * a0), (a0))
ZARN_FORWARD(archive, int, archive_entry_size_is_set, (struct archive_entry * a0), (a0))
ZARN_FORWARD(archive, const char *, archive_error_string, (struct archive * a0), (a0))
ZARN_FORWARD(archive, la_ssize_t, archive_read_data, (struct archive * a0, void * a1, size_t a2), (a0, a1, a2))
ZARN_FORWARD(archive, int, archive_read_free, (struct archive * a0), (a0))
ZARN_FORWARD(archive, struct archive *, archive_read_new, (), ())
ZARN_FORWARD(archive, int, archive_read_next_header, (struct archive * a0, struct archive_entry ** a1), (a0, a1))
ZARN_FORWARD(archive, int, archive_read_open_filename, (struct archive * a0, const char * a1, size_t a2), (a0, a1, a2))
ZARN_FORWARD(archive, int, archive_read_support_filter_all, (struct archive * a0), (a0))
ZARN_FORWARD(archive, int, archive_read_support_format_tar, (struct archive * a0), (a0))
ZARN_FORWARD(archive, int, archive_read_support_format_zip, (struct archive * a0), (a0))
ZARN_FORWARD(archive, int, archive_write_add_filter_gzip, (struct archive * a0), (a0))
ZARN_FORWARD(archive, int, archive_write_close, (struct archive * a0), (a0))
ZARN_FORWARD(archive, la_ssize_t, archive_write_data, (struct archive * a0, const void * a1, size_t a2), (a0, a1, a2))
ZARN_FORWARD(archive, int, archive_write_free, (struct archive * a0), (a0))
ZARN_FORWARD(archive, int, archive_write_header, (struct archive * a0, struct archive_entry * a1), (a0, a1))
ZARN_FORWARD(archive, struct archive *, archive_write_new, (), ())
ZARN_FORWARD(archive, int, archive_write_open, (struct archive * a0, void * a1, archive_open_callback * a2, archive_write_callback * a3, archive_close_callback * a4), (a0, a1, a2, a3, a4))
ZARN_FORWARD(archive, int, archive_write_set_bytes_in_last_block, (struct archive * a0, int a1), (a0, a1))
ZARN_FORWARD(archive, int, archive_write_set_filter_option, (struct archive * a0, const char * a1, const char * a2, const char * a3), (a0, a1, a2, a3))
ZARN_FORWARD(archive, int, archive_write_set_format_pax_restricted, (struct archive * a0), (a0))
ZARN_FORWARD(ical, void, icalcomponent_add_property, (icalcomponent * a0, icalproperty * a1), (a0, a1))
ZARN_FORWARD(ical, char *, icalcomponent_as_ical_string_r, (icalcomponent * a0), (a0))
ZARN_FORWARD(ical, void, icalcomponent_free, (icalcomponent * a0), (a0))
ZARN_FORWARD(ical, const char *, icalcomponent_get_description, (icalcomponent * a0), (a0))
ZARN_FORWARD(ical, icalcomponent *, icalcomponent_get_first_component, (icalcomponent * a0, icalcomponent_kind a1), (a0, a1))
ZARN_FORWARD(ical, icalproperty *, icalcomponent_get_first_property, (icalcomponent * a0, icalproperty_kind a1), (a0, a1))
ZARN_FORWARD(ical, icalcomponent *, icalcomponent_get_next_component, (icalcomponent * a0, icalcomponent_kind a1), (a0, a1))
ZARN_FORWARD(ical, icalproperty *, icalcomponent_get_next_property, (icalcomponent * a0, icalproperty_kind a1), (a0, a1))
ZARN_FORWARD(ical, const char *, icalcomponent_get_summary, (icalcomponent * a0), (a0))
ZARN_FORWARD(ical, icaltimezone *, icalcomponent_get_timezone, (icalcomponent * a0, const char * a1), (a0, a1))
ZARN_FORWARD(ical, const char *, icalcomponent_get_uid, (icalcomponent * a0), (a0))
ZARN_FORWARD(ical, icalcomponent *, icalcomponent_new_vtodo, (), ())
ZARN_FORWARD(ical, icalcomponent_kind, icalcomponent_string_to_kind, (const char * a0), (a0))
ZARN_FORWARD(ical, void, icalerror_set_errors_are_fatal, (int a0), (a0))
ZARN_FORWARD(ical, void, icalmemory_free_buffer, (void * a0), (a0))
ZARN_FORWARD(ical, const char *, icalparameter_get_tzid, (const icalparameter * a0), (a0))
ZARN_FORWARD(ical, icalcomponent *, icalparser_parse_string, (const char * a0), (a0))
ZARN_FORWARD(ical, void, icalproperty_free, (icalproperty * a0), (a0))
ZARN_FORWARD(ical, enum icalproperty_class, icalproperty_get_class, (const icalproperty * a0), (a0))
ZARN_FORWARD(ical, struct icaltimetype, icalproperty_get_completed, (const icalproperty * a0), (a0))
ZARN_FORWARD(ical, struct icaltimetype, icalproperty_get_due, (const icalproperty * a0), (a0))
ZARN_FORWARD(ical, icalparameter *, icalproperty_get_first_parameter, (icalproperty * a0, icalparameter_kind a1), (a0, a1))
ZARN_FORWARD(ical, icalparameter *, icalproperty_get_next_parameter, (icalproperty * a0, icalparameter_kind a1), (a0, a1))
ZARN_FORWARD(ical, int, icalproperty_get_percentcomplete, (const icalproperty * a0), (a0))
ZARN_FORWARD(ical, int, icalproperty_get_priority, (const icalproperty * a0), (a0))
ZARN_FORWARD(ical, const char *, icalproperty_get_property_name, (const icalproperty * a0), (a0))
ZARN_FORWARD(ical, enum icalproperty_status, icalproperty_get_status, (const icalproperty * a0), (a0))
ZARN_FORWARD(ical, const char *, icalproperty_get_x, (const icalproperty * a0), (a0))
ZARN_FORWARD(ical, const char *, icalproperty_get_x_name, (icalproperty * a0), (a0))
ZARN_FORWARD(ical, const char *, icalproperty_get_xlicerror, (const icalproperty * a0), (a0))
ZARN_FORWARD(ical, icalproperty_kind, icalproperty_isa, (icalproperty * a0), (a0))
ZARN_FORWARD(ical, icalproperty *, icalproperty_new_completed, (struct icaltimetype a0), (a0))
ZARN_FORWARD(ical, icalproperty *, icalproperty_new_description, (const char * a0), (a0))
ZARN_FORWARD(ical, icalproperty *, icalproperty_new_dtstamp, (struct icaltimetype a0), (a0))
ZARN_FORWARD(ical, icalproperty *, icalproperty_new_due, (struct icaltimetype a0), (a0))
ZARN_FORWARD(ical, icalproperty *, icalproperty_new_from_string, (const char * a0), (a0))
ZARN_FORWARD(ical, icalproperty *, icalproperty_new_priority, (int a0), (a0))
ZARN_FORWARD(ical, icalproperty *, icalproperty_new_status, (enum icalproperty_status a0), (a0))
ZARN_FORWARD(ical, icalproperty *, icalproperty_new_summary, (const char * a0), (a0))
ZARN_FORWARD(ical, icalproperty *, icalproperty_new_uid, (const char * a0), (a0))
ZARN_FORWARD(ical, icalproperty *, icalproperty_new_x, (const char * a0), (a0))
ZARN_FORWARD(ical, void, icalproperty_set_x_name, (icalproperty * a0, const char * a1), (a0, a1))
ZARN_FORWARD(ical, struct icaltimetype, icaltime_convert_to_zone, (const struct icaltimetype a0, icaltimezone * a1), (a0, a1))
ZARN_FORWARD(ical, int, icaltime_is_null_time, (const struct icaltimetype a0), (a0))
ZARN_FORWARD(ical, int, icaltime_is_utc, (const struct icaltimetype a0), (a0))
ZARN_FORWARD(ical, int, icaltime_is_valid_time, (const struct icaltimetype a0), (a0))
ZARN_FORWARD(ical, struct icaltimetype, icaltime_null_time, (), ())
ZARN_FORWARD(ical, icalcomponent *, icaltimezone_get_component, (icaltimezone * a0), (a0))
ZARN_FORWARD(ical, icaltimezone *, icaltimezone_get_utc_timezone, (), ())
