/*
 * Formats a moment's date as month-day-year and its time as hours, minutes and seconds on a
 * 24-hour clock.
 */
#include "platform/Clock.h"

using namespace Qt::Literals::StringLiterals;

namespace zarn {

QString Clock::dateText(const QDateTime& t)
{
    return t.date().toString(u"MM-dd-yyyy"_s);
}

QString Clock::timeText(const QDateTime& t)
{
    return t.time().toString(u"HH:mm:ss"_s);
}

} // namespace zarn
