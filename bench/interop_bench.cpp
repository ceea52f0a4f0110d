// Export and import of 100,000 contacts and 100,000 tasks, each beside the
// time to read the file it starts from and write (and flush) as many bytes
// as it writes: the floor any export or import of the same data has.

#include "BenchUtil.h"

#include "address/AddressBook.h"
#include "interop/BookTransfer.h"
#include "interop/FieldEncipher.h"
#include "platform/Heap.h"
#include "store/RecordFile.h"
#include "todo/ToDoBook.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <libical/ical.h>

#include <cstring>

#include <unistd.h>

using namespace zarn;
using namespace zarn::bench;
using namespace Qt::Literals::StringLiterals;

namespace {

// The number of contacts and of tasks each file holds.
constexpr int kCount = 100000;
// Each figure is judged twice: as a ratio to its floor and in plain milliseconds; line prints
// both.
constexpr double kGoalRatio = 3.0;
constexpr double kGoalMs = 2000.0;

// Empty when the file cannot be opened.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Reading `from` and writing as many bytes as `written` holds, flushed.
double ioFloor(const QString& from, const QString& written, const QString& scratch)
{
    // The size is read once, before the runs, so the floor writes as many bytes as the measured
    // work left in `written`.
    const qint64 size = QFileInfo(written).size();
    return bestMs(5, [&] {
        const QByteArray in = readAll(from);
        QByteArray out(size, 'x');
        // The first byte comes from the input, so the write depends on what was read.
        out[0] = in.isEmpty() ? 'y' : in[0];
        QFile f(scratch);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(out);
        f.flush();
        ::fsync(f.handle());
    });
}

// The best of three timings of `work`, each after `reset`.
double bestOf3(const std::function<void()>& reset, const std::function<void()>& work)
{
    // `reset` runs untimed before each of the three runs; bestMs(1, ...) times one run of `work`.
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        reset();
        best = std::min(best, bestMs(1, work));
    }
    return best;
}

void line(const QString& what, double ms, double floor)
{
    report(what, ms, floor, kGoalRatio);
    QTextStream(stdout) << QString::asprintf("%-58s%10.3f ms   goal < %.0f ms  %s\n", "  (the same, in absolute terms)", ms,
                                             kGoalMs, ms < kGoalMs ? "ok" : "MISSED");
}

// What a library the work cannot do without takes alone, beside the floor
// of the figure it is part of.
void alone(const QString& what, double ms, double floor)
{
    QTextStream(stdout) << QString::asprintf("%-58s%10.3f ms   = %.2fx the floor\n", qPrintable(u"  (of which "_s + what + u')'), ms,
                                             floor > 0 ? ms / floor : 0);
}

void check(bool ok, const QString& what)
{
    // A failed step prints to standard error and ends the program with status 1, so no figure is
    // reported for work that failed.
    if (!ok) {
        QTextStream(stderr) << "bench failed: " << what << "\n";
        std::exit(1);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // --window-heap: as the console's data panel runs them, under the
    // window program's heap; without it, as the command line does.
    const bool windowHeap = argc > 1 && std::strcmp(argv[1], "--window-heap") == 0;
    // The heap is chosen before the application object is built, so its allocations go through the
    // same heap.
    if (windowHeap)
        useWindowHeap();
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString d = dir.path();
    // The same encipherer builds the source files and is passed to both imports.
    const Encipher encipher = bulkEncipher();
    const QString scratch = d + u"/floor.out"_s;

    QTextStream(stdout) << (windowHeap ? "== Import and export, 100,000 records, in the window program ==\n"
                                       : "== Import and export, 100,000 records, on the command line ==\n");
    // ---------------------------------------------------------------- contacts
    const QString address = d + u"/address.dat"_s;
    {
        QList<Record> records{AddressBook::placeholder()};
        records.reserve(kCount + 1);
        for (int i = 0; i < kCount; ++i) {
            const QString n = QString::number(i);
            records.append(AddressBook::record(
                {u"First"_s + n, u"Lastname"_s + n, n + u" Main Street"_s, u"Springfield"_s, u"IL"_s, u"62701"_s,
                 u"217"_s, u"555-"_s + QString::number(i % 10000), u"person"_s + n + u"@example.org"_s,
                 u"www.example.org/~"_s + n},
                encipher));
        }
        // The file must exist before any figure is taken.
        check(rewriteRecords(address, address + u".tmp"_s, records).ok(), u"address file"_s);
    }
    const QString emptyAddress = d + u"/empty-address.dat"_s;
    const QByteArray placeholderLine = formatRecord(AddressBook::placeholder());
    // Before each import the target holds only the placeholder line, so every run adds all 100,000
    // contacts and the added == kCount check holds each time.
    auto resetAddress = [&] {
        QFile::remove(emptyAddress);
        QFile f(emptyAddress);
        f.open(QIODevice::WriteOnly);
        f.write(placeholderLine);
    };
    // The same pair of export and import runs for each format; the format chooses the file's
    // extension.
    for (const auto& [name, format] : {std::pair{u"vCard 4.0"_s, ContactFormat::VCard4}, std::pair{u"CSV"_s, ContactFormat::Csv}}) {
        const QString file = d + (format == ContactFormat::Csv ? u"/contacts.csv"_s : u"/contacts.vcf"_s);
        const double exportMs = bestMs(3, [&] { check(exportContacts(address, file, format).ok(), u"export"_s); });
        line(u"export 100,000 contacts to %1"_s.arg(name), exportMs, ioFloor(address, file, scratch));
        const double importMs = bestOf3(resetAddress, [&] {
            const ImportOutcome o = importContactsFile(emptyAddress, file, encipher, {});
            check(o.ok() && o.report->added == kCount, u"import: "_s + o.error);
        });
        // The import's floor reads the export file and writes as many bytes as the filled address
        // file holds after the last import.
        line(u"import 100,000 contacts from %1"_s.arg(name), importMs, ioFloor(file, emptyAddress, scratch));
    }

    // ---------------------------------------------------------------- tasks
    const QString todo = d + u"/todo.dat"_s;
    {
        QList<Record> records{ToDoBook::placeholder()};
        records.reserve(kCount + 1);
        for (int i = 0; i < kCount; ++i) {
            // Two enciphered fields, the second with a line break inside it, and a bare priority
            // of i % 5.
            records.append({Field::quotedText(encipher(u"Task number %1"_s.arg(i))),
                            Field::quotedText(encipher(u"Something to do for task %1,\r\nwith a second line."_s.arg(i))),
                            Field::bare(priorityField(i % 5))});
        }
        check(rewriteRecords(todo, todo + u".tmp"_s, records).ok(), u"to-do file"_s);
    }
    const QString emptyTodo = d + u"/empty-todo.dat"_s;
    const QByteArray todoPlaceholder = formatRecord(ToDoBook::placeholder());
    auto resetTodo = [&] {
        QFile::remove(emptyTodo);
        QFile f(emptyTodo);
        f.open(QIODevice::WriteOnly);
        f.write(todoPlaceholder);
    };
    const QString ics = d + u"/tasks.ics"_s;
    // The export is stamped with the current time.
    const double exportMs = bestMs(3, [&] { check(exportTasks(todo, ics, QDateTime::currentDateTime()).ok(), u"export"_s); });
    const double exportFloor = ioFloor(todo, ics, scratch);
    line(u"export 100,000 tasks to iCalendar"_s, exportMs, exportFloor);
    // The tasks are read and written by libical, as the exchange of tasks
    // requires: its own share, on one core, is the part no other work of
    // the export or import can make up for.
    const QByteArray icsBytes = readAll(ics);
    {
        // The file is parsed once, outside the timing; the timed loop only turns each VTODO back
        // into text and frees that text.
        icalcomponent* calendar = icalparser_parse_string(icsBytes.constData());
        check(calendar, u"libical cannot read the export"_s);
        const double writing = bestMs(3, [&] {
            for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_VTODO_COMPONENT); c;
                 c = icalcomponent_get_next_component(calendar, ICAL_VTODO_COMPONENT)) {
                char* text = icalcomponent_as_ical_string_r(c);
                icalmemory_free_buffer(text);
            }
        });
        icalcomponent_free(calendar);
        alone(u"libical writing the tasks alone, one core"_s, writing, exportFloor);
    }
    // As with the contacts, each run starts from a target holding only the placeholder.
    const double importMs = bestOf3(resetTodo, [&] {
        const ImportOutcome o = importTasksFile(emptyTodo, ics, encipher, {});
        check(o.ok() && o.report->added == kCount, u"import: "_s + o.error);
    });
    const double importFloor = ioFloor(ics, emptyTodo, scratch);
    line(u"import 100,000 tasks from iCalendar"_s, importMs, importFloor);
    // Each run parses the whole export and frees the result, with no conversion into records.
    const double reading = bestMs(3, [&] { icalcomponent_free(icalparser_parse_string(icsBytes.constData())); });
    alone(u"libical reading the file alone, one core"_s, reading, importFloor);
    return 0;
}
