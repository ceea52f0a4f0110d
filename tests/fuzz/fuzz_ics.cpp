// The iCalendar task reader (libical underneath): tasks or an error naming
// a line, never both; and tasks it read, written out and read again, come
// back the same, priorities exact.

#include "FuzzCheck.h"

#include "interop/ICalTasks.h"

using namespace zarn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ParsedTasks parsed = parseICalTasks(bytes);
    if (!parsed.ok()) {
        FUZZ_CHECK(parsed.tasks.isEmpty());
        return 0;
    }
    QList<TodoTask> tasks;
    for (const IncomingTask& t : parsed.tasks) {
        FUZZ_CHECK(!t.subject.isEmpty());
        TodoTask task;
        task.subject = t.subject;
        task.text = t.text;
        task.priority = t.priority;
        tasks.append(task);
    }
    const ParsedTasks again = parseICalTasks(formatICalTasks(tasks, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC)));
    FUZZ_CHECK(again.ok());
    FUZZ_CHECK(again.losses.isEmpty());
    FUZZ_CHECK(again.tasks.size() == tasks.size());
    for (qsizetype i = 0; i < tasks.size(); ++i) {
        FUZZ_CHECK(again.tasks.at(i).subject == tasks.at(i).subject);
        FUZZ_CHECK(again.tasks.at(i).text == tasks.at(i).text);
        FUZZ_CHECK(again.tasks.at(i).priority == tasks.at(i).priority);
    }
    return 0;
}
