#pragma once

#include <QString>
#include <QTextStream>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace zarn::bench {

// The best of `runs` timings of `work`, in milliseconds. The best run is
// the one least disturbed by the rest of the machine.
inline double bestMs(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    return *std::min_element(times.begin(), times.end());
}

// The same with `setup` run untimed before each run of `work`.
inline double bestMs(int runs, const std::function<void()>& setup, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        setup();
        times.push_back(bestMs(1, work));
    }
    return *std::min_element(times.begin(), times.end());
}

// One line: the figure, its floor, the ratio and the goal.
inline void report(const QString& what, double ms, double floorMs, double goal)
{
    QTextStream out(stdout);
    const double ratio = floorMs > 0 ? ms / floorMs : 0;
    out << qSetFieldWidth(58) << Qt::left << what << qSetFieldWidth(0)
        << QString::asprintf("%10.3f ms   floor %10.3f ms   %5.2fx   goal <= %.1fx  %s\n", ms,
                             floorMs, ratio, goal, ratio <= goal ? "ok" : "MISSED");
    out.flush();
}

void runStoreBenchmarks(const QString& workDir);
void runFormBenchmarks(const QString& workDir);
void runRemindersBenchmarks(const QString& workDir);

// An address file of `count` contacts with realistic field lengths.
QString makeAddressFile(const QString& path, int count);

// A to-do file of `count` tasks, priorities 0 to 4 in turn.
void makeTodoFile(const QString& path, int count);

// Reading the file and one pass over its bytes.
double readFloor(const QString& path);

// Copying the file and flushing the copy to disk.
double copyFloor(const QString& path);

} // namespace zarn::bench
