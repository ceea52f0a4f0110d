#pragma once

#include "interop/ImportReport.h"
#include "todo/TodoTasks.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

namespace zarn {

// One task read from a file, and the line its VTODO begins on.
struct IncomingTask
{
    QString subject;
    QString text; // line breaks as Zarn stores them (CR LF)
    double priority = 0;
    TaskFacts facts; // DUE, and STATUS:COMPLETED with COMPLETED
    QString uid = {}; // the VTODO's UID, when it has one
    int line = 0;
};

struct [[nodiscard]] ParsedTasks
{
    QList<IncomingTask> tasks;
    Losses losses;
    int skipped = 0;
    QString error; // names the line
    bool ok() const { return error.isEmpty(); }
};

// What the iCalendar reader takes, far beyond any real task: a content
// line once unfolded, and one object (a component of a calendar, such as
// a VTODO, from its BEGIN line to its END line, unfolded). A file beyond
// either is refused with an error naming the line before libical sees any
// of it (libical takes minutes over a line of many megabytes).
inline constexpr qsizetype kMaxICalLineBytes = qsizetype(1) << 20;
inline constexpr qsizetype kMaxICalObjectBytes = qsizetype(10) << 20;

// The iCalendar priority (0 undefined, 1 highest .. 9 lowest) that stands
// for Zarn's priority number in other programs: a number from 1 to 9
// rounded, lower ones as undefined and higher ones as 9.
int icalPriority(double zarnPriority);

// Reads the VTODO components of an iCalendar file (RFC 5545) through
// libical: SUMMARY is the subject, DESCRIPTION the text (both with the
// blanks at their ends), UID the uid, PRIORITY the priority unless
// X-ZARN-PRIORITY holds Zarn's exact number for it, DUE the due date (a
// date, or a date and time read in `zone`: one in UTC or with a TZID is
// moved into it, a floating one taken as it stands), STATUS COMPLETED (or a
// COMPLETED time) a done task. A TZID means the file's own VTIMEZONE of
// that name; without one, the zone this system knows by that name, by its
// Windows name or by the name that ends a prefixed TZID
// ("/mozilla.org/20050126_1/Europe/Berlin"); a TZID nothing defines is
// taken as floating. What a task holds beyond that (a start, another
// status, an alarm, ...) and other components (events) are counted. A file
// that is not well formed gives an error naming the line and no tasks.
ParsedTasks parseICalTasks(QByteArrayView bytes, const QTimeZone& zone = QTimeZone::systemTimeZone());

// The error parseICalTasks gives for `bytes` when they are beyond the
// limits above; empty when they are within them (whether they are well
// formed or not).
QString iCalendarLimitProblem(QByteArrayView bytes);

// The tasks as one VCALENDAR of VTODO components, stamped `stamp`. A
// task's UID is its own or, when it has none, one that follows from its
// subject. A due date is written as DUE: a DATE, or the wall-clock time the
// user typed in `zone` as a DATE-TIME in UTC; a done task as
// STATUS:COMPLETED with its COMPLETED time in UTC.
QByteArray formatICalTasks(const QList<TodoTask>& tasks, const QDateTime& stamp,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());

} // namespace zarn
