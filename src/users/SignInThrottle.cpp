/*
 * Keeps a count of wrong passwords per name in one record file and turns that count into a wait.
 * failures() and secondsToWait() only read the file and take no lock. recordFailure() and forget()
 * both go through change(). It takes the installation's folder lock, rereads the file, drops every
 * line of the name and rewrites the rest, adding one fresh line when a failure is counted.
 */
#include "users/SignInThrottle.h"

#include "store/FolderLock.h"
#include "store/RecordFile.h"

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// A line: the user name (hexadecimal UTF-8, so any name fits a field),
// the count, and the last failure in milliseconds since the epoch.
constexpr int kFields = 3;

// Hexadecimal of the UTF-8 bytes uses only 0-9 and a-f, so no character of a name can break a
// record's fields.
QByteArray nameField(const QString& name)
{
    return name.toUtf8().toHex();
}

} // namespace

SignInThrottle::SignInThrottle(QString appPath, QString usersPath)
    : m_appPath(std::move(appPath)), m_usersPath(std::move(usersPath))
{
}

QString SignInThrottle::path() const
{
    // Longer than any user name, so no user folder can take its place.
    return m_usersPath + u"/signins.dat"_s;
}

SignInThrottle::Failures SignInThrottle::failures(const QString& name) const
{
    Failures out;
    const QByteArray key = nameField(name);
    const ReadResult read = readRecords(path(), kFields);
    // If several lines carry the name, the last valid one wins. A line with a bad number or a
    // count of 0 is skipped.
    for (const Record& r : read.records) {
        if (r.at(0).text != key)
            continue;
        bool countOk = false;
        bool timeOk = false;
        const int count = r.at(1).text.toInt(&countOk);
        const qint64 ms = r.at(2).text.toLongLong(&timeOk);
        if (countOk && timeOk && count > 0) {
            out.count = count;
            out.last = QDateTime::fromMSecsSinceEpoch(ms);
        }
    }
    return out;
}

qint64 SignInThrottle::waitAfter(int failures)
{
    if (failures < kFreeTries)
        return 0;
    // Doubling from the first wait; the shift stops long before overflow.
    const int doublings = std::min(failures - kFreeTries, 16);
    // With kFreeTries 5, five failures wait 5 s, six wait 10, seven wait 20, and eleven would wait
    // 5 << 6 = 320, capped to 300.
    return std::min(kFirstWaitSeconds << doublings, kLongestWaitSeconds);
}

qint64 SignInThrottle::secondsToWait(const QString& name, const QDateTime& now) const
{
    const Failures f = failures(name);
    const qint64 wait = waitAfter(f.count);
    if (wait == 0 || !f.last.isValid())
        return 0;
    // A last failure later than now counts as 0 elapsed, so the full wait stands. Example: a wait
    // of 5 s with 1200 ms elapsed leaves 3800 ms, rounded up to 4 s.
    const qint64 elapsedMs = std::max<qint64>(0, f.last.msecsTo(now));
    const qint64 leftMs = wait * 1000 - elapsedMs;
    // Whole seconds, rounded up: "wait 0 seconds" is never said.
    return leftMs <= 0 ? 0 : std::min(wait, (leftMs + 999) / 1000);
}

Status SignInThrottle::change(const QString& name, const QDateTime& failedAt) const
{
    FolderLock held;
    if (Status locked = held.acquire(m_appPath); !locked.ok())
        return locked;
    const QString temp = m_usersPath + u"/signins.tmp"_s;
    removeLeftover(temp);
    // Unlike failures(), an unreadable file is an error here, so a rewrite never drops lines it
    // could not read.
    const ReadResult read = readRecords(path(), kFields);
    if (!read.ok())
        return Status::failure(read.error);
    const QByteArray key = nameField(name);
    int before = 0;
    QList<Record> kept;
    kept.reserve(read.records.size() + 1);
    for (const Record& r : read.records) {
        if (r.at(0).text == key)
            before = std::max(before, r.at(1).text.toInt());
        else
            kept.append(r);
    }
    if (!failedAt.isValid() && kept.size() == read.records.size())
        return Status::success(); // nothing to forget
    if (failedAt.isValid())
        kept.append({Field::quotedText(key), Field::bare(QByteArray::number(before + 1)),
                     Field::bare(QByteArray::number(failedAt.toMSecsSinceEpoch()))});
    return rewriteRecords(path(), temp, kept);
}

Status SignInThrottle::recordFailure(const QString& name, const QDateTime& when) const
{
    // change() treats an invalid time as a forget, so an invalid time is counted at the epoch
    // instead.
    return change(name, when.isValid() ? when : QDateTime::fromMSecsSinceEpoch(0));
}

Status SignInThrottle::forget(const QString& name) const
{
    return change(name, QDateTime());
}

} // namespace zarn
