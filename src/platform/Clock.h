#pragma once

#include <QDateTime>
#include <QString>

namespace zarn {

// The clock is injected so that titles and sign-in stamps can be tested.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // "mm-dd-yyyy" and "hh:mm:ss" on a 24-hour clock.
    QString dateText() const { return dateText(now()); }
    QString timeText() const { return timeText(now()); }
    int secondsSinceMidnight() const { return now().time().msecsSinceStartOfDay() / 1000; }

    static QString dateText(const QDateTime& t);
    static QString timeText(const QDateTime& t);
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace zarn
