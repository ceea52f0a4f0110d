/*
 * Keeps each task's due date and time, done state, completion stamp and reminder mark in a record
 * file beside the task file. Each line is keyed by the task's stored subject and a fingerprint of
 * its stored text. read() parses the fields digit by digit and keeps only entries that carry a
 * fact. write() rewrites the whole file, placeholder first. TaskFactsIndex groups entry positions
 * by stored subject, so find() hashes the text only when the subject already matched.
 */
#include "todo/TaskFactsFile.h"

#include <QFileInfo>

#include <cstdio>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

// The due texts are made by hand rather than through a date format: the
// reminders make thousands of them.
QString TaskFacts::dueKey() const
{
    // With no date there is no key. Example: 31 Dec 2026 at 17:30 gives "20261231T1730", and the
    // same date without a time gives "20261231".
    if (!dueDate.isValid())
        return QString();
    char text[24];
    int n = std::snprintf(text, sizeof text, "%04d%02d%02d", dueDate.year(), dueDate.month(), dueDate.day());
    if (dueTime.isValid())
        n += std::snprintf(text + n, sizeof text - size_t(n), "T%02d%02d", dueTime.hour(), dueTime.minute());
    return QString::fromLatin1(text, n);
}

QDateTime TaskFacts::dueMoment(const QTimeZone& zone) const
{
    // A date without a time is due at 00:00 of its day in `zone`.
    if (!dueDate.isValid())
        return QDateTime();
    // A time that the clocks skip (a summer-time gap) moves on past the gap.
    return QDateTime(dueDate, dueTime.isValid() ? dueTime : QTime(0, 0), zone);
}

QString TaskFacts::dueText() const
{
    if (!dueDate.isValid())
        return QString();
    char text[24];
    int n = std::snprintf(text, sizeof text, "%02d-%02d-%04d", dueDate.month(), dueDate.day(), dueDate.year());
    if (dueTime.isValid())
        n += std::snprintf(text + n, sizeof text - size_t(n), " %02d:%02d", dueTime.hour(), dueTime.minute());
    return QString::fromLatin1(text, n);
}

namespace {

constexpr char kDateFormat[] = "yyyyMMdd";
constexpr char kTimeFormat[] = "HHmm";
constexpr char kStampFormat[] = "yyyyMMdd'T'HHmmss'Z'";

// The number the digits of `field` from `from` on, `count` of them, make;
// -1 when one is not a digit.
int digits(QByteArrayView field, qsizetype from, qsizetype count)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        const char c = field[i];
        if (c < '0' || c > '9')
            return -1;
        // Example: "1730" read from 0 with count 2 gives 1, then 17.
        value = value * 10 + (c - '0');
    }
    return value;
}

// "yyyyMMdd"; read digit by digit, as the reminders read thousands.
QDate dateOf(QByteArrayView field)
{
    if (field.size() != 8)
        return QDate();
    // A month or day field with a non-digit becomes -1, and a month of 13 makes the date invalid,
    // so read() then drops the date and its time.
    return QDate(digits(field, 0, 4), digits(field, 4, 2), digits(field, 6, 2));
}

// "HHmm".
QTime timeOf(QByteArrayView field)
{
    if (field.size() != 4)
        return QTime();
    // A non-digit gives -1, which QTime rejects, as it rejects "2460".
    return QTime(digits(field, 0, 2), digits(field, 2, 2));
}

// "yyyyMMddTHHmmssZ".
QDateTime stampOf(QByteArrayView field)
{
    // 8 date digits, 'T', 6 time digits and 'Z' make 16 characters; the time is read as UTC, as
    // record() writes it.
    if (field.size() != 16 || field[8] != 'T' || field[15] != 'Z')
        return QDateTime();
    const QDate date = dateOf(field.first(8));
    const QTime time(digits(field, 9, 2), digits(field, 11, 2), digits(field, 13, 2));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, QTimeZone::utc());
}

QByteArray printText(quint64 print)
{
    // Padded to the 16 digits printOf insists on; 0xabc is written as "0000000000000abc".
    return QByteArray::number(print, 16).rightJustified(16, '0');
}

quint64 printOf(QByteArrayView field)
{
    bool ok = false;
    // A field that is not 16 characters or not hexadecimal reads as 0.
    const quint64 print = field.size() == 16 ? QByteArray(field.data(), field.size()).toULongLong(&ok, 16) : 0;
    return ok ? print : 0;
}

} // namespace

quint64 textPrint(QByteArrayView storedText)
{
    quint64 hash = 14695981039346656037ULL;
    for (const char c : storedText) {
        // The quint8 cast hashes bytes above 127 as 128 to 255, whatever the sign of char.
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

TaskFactsFile::TaskFactsFile(const QString& todoPath)
    : m_path(QFileInfo(todoPath).absolutePath() + u"/tododue.dat"_s)
{
}

QString TaskFactsFile::tempPath() const
{
    return QFileInfo(m_path).absolutePath() + u"/tododue.tmp"_s;
}

Record TaskFactsFile::placeholder()
{
    // Seven fields, matching kFieldCount; read() skips this line by its dummy subject.
    return {Field::quotedText(kDummy), Field::quotedText({}), Field::quotedText({}), Field::quotedText({}),
            Field::bare("0"), Field::quotedText({}), Field::quotedText({})};
}

Record TaskFactsFile::record(const Entry& e)
{
    const TaskFacts& f = e.facts;
    // Stored in UTC so that stampOf, which reads as UTC, gives back the same moment.
    const QDateTime completed = f.completed.isValid() ? f.completed.toUTC() : QDateTime();
    return {Field::quotedText(e.storedSubject),
            Field::quotedText(printText(e.textPrint)),
            Field::quotedText(f.dueDate.isValid() ? f.dueDate.toString(QLatin1StringView(kDateFormat)).toLatin1()
                                                  : QByteArray()),
            Field::quotedText(f.dueDate.isValid() && f.dueTime.isValid()
                                  ? f.dueTime.toString(QLatin1StringView(kTimeFormat)).toLatin1()
                                  : QByteArray()),
            Field::bare(f.done ? "1" : "0"),
            Field::quotedText(completed.isValid() ? completed.toString(QLatin1StringView(kStampFormat)).toLatin1()
                                                  : QByteArray()),
            Field::quotedText(f.remindedFor.toLatin1())};
}

TaskFactsFile::Read TaskFactsFile::read() const
{
    Read out;
    const ReadResult read = scanRecords(m_path, kFieldCount, [&](qsizetype, const FieldView* r) {
        if (r[0].text == QByteArrayView(kDummy) || r[0].text.isEmpty())
            return;
        Entry e;
        e.facts.dueDate = dateOf(r[2].text);
        // A time is kept only with a date, as record() writes it.
        if (e.facts.dueDate.isValid())
            e.facts.dueTime = timeOf(r[3].text);
        e.facts.done = r[4].text == QByteArrayView("1");
        if (e.facts.done)
            e.facts.completed = stampOf(r[5].text);
        // remindedFor is not yet set here, so a reminder mark alone does not keep an entry.
        if (e.facts.isEmpty())
            return; // nothing to say about its task
        e.facts.remindedFor = QString::fromLatin1(r[6].text);
        e.storedSubject = r[0].text.toByteArray();
        e.textPrint = printOf(r[1].text);
        out.entries.push_back(std::move(e));
    });
    out.missing = read.missing;
    out.error = read.error;
    return out;
}

Status TaskFactsFile::write(const std::vector<Entry>& entries) const
{
    QList<Record> records;
    records.reserve(qsizetype(entries.size()) + 1);
    // First, because read() skips it by its subject.
    records.append(placeholder());
    for (const Entry& e : entries)
        records.append(record(e));
    return rewriteRecords(m_path, tempPath(), records);
}

TaskFactsIndex::TaskFactsIndex(std::vector<TaskFactsFile::Entry> entries)
    : m_entries(std::move(entries))
{
    // The keys view bytes owned by m_entries, so the entries must not change afterwards. Moving
    // the index moves the vector's storage, which keeps the views valid.
    m_bySubject.reserve(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const QByteArray& s = m_entries[i].storedSubject;
        // Positions are pushed in file order, so each subject's list is ascending.
        m_bySubject[std::string_view(s.constData(), size_t(s.size()))].push_back(qsizetype(i));
    }
}

bool TaskFactsIndex::hasSubject(QByteArrayView storedSubject) const
{
    return !m_bySubject.empty()
           && m_bySubject.count(std::string_view(storedSubject.data(), size_t(storedSubject.size()))) > 0;
}

qsizetype TaskFactsIndex::find(QByteArrayView storedSubject, QByteArrayView storedText) const
{
    if (m_bySubject.empty())
        return -1;
    const auto it = m_bySubject.find(std::string_view(storedSubject.data(), size_t(storedSubject.size())));
    if (it == m_bySubject.end())
        return -1;
    // The fingerprint is made only once the subject has matched.
    const quint64 print = textPrint(storedText);
    // Walks from last to first, so the later duplicate wins. Example: positions 2 and 5 with equal
    // prints give 5.
    for (auto i = it->second.rbegin(); i != it->second.rend(); ++i)
        if (m_entries[size_t(*i)].textPrint == print)
            return *i;
    return -1;
}

} // namespace zarn
