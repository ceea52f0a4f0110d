#include "todo/ToDoBook.h"

#include "platform/Ansi.h"
#include "store/FieldCipher.h"
#include "store/Bin.h"
#include "store/FolderLock.h"
#include "todo/TaskFactsFile.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <array>

#include <algorithm>
#include <charconv>
#include <deque>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double storedPriority(QByteArrayView field)
{
    // A short run of digits (what the list writes for a whole priority)
    // reads as its value directly; anything else goes through the full parse.
    if (!field.isEmpty() && field.size() <= 9) {
        int value = 0;
        bool digits = true;
        for (char c : field) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        if (digits)
            return value;
    }
    const double value = parsePriority(fromAnsi(field));
    return std::isfinite(value) ? value : 0.0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal (base 16) or octal (base 8) digit, or -1.
int digitValue(char c, int base)
{
    int v = -1;
    if (c >= '0' && c <= '9')
        v = c - '0';
    else if (c >= 'a' && c <= 'f')
        v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        v = c - 'A' + 10;
    return v < base ? v : -1;
}

double parseWhole(const QByteArray& s, qsizetype pos, int base)
{
    quint64 value = 0;
    for (; pos < s.size(); ++pos) {
        const int d = digitValue(s.at(pos), base);
        if (d < 0)
            break;
        if (value > (std::numeric_limits<quint64>::max() - quint64(d)) / quint64(base))
            return kInfinity;
        value = value * quint64(base) + quint64(d);
    }
    return double(value);
}

double parseDecimal(const QByteArray& s)
{
    const qsizetype n = s.size();
    qsizetype pos = 0;
    bool negative = false;
    if (pos < n && (s.at(pos) == '+' || s.at(pos) == '-')) {
        negative = s.at(pos) == '-';
        ++pos;
    }
    const qsizetype intStart = pos;
    while (pos < n && isDigit(s.at(pos)))
        ++pos;
    const QByteArray intDigits = s.mid(intStart, pos - intStart);
    QByteArray fracDigits;
    if (pos < n && s.at(pos) == '.') {
        const qsizetype fracStart = ++pos;
        while (pos < n && isDigit(s.at(pos)))
            ++pos;
        fracDigits = s.mid(fracStart, pos - fracStart);
    }
    if (intDigits.isEmpty() && fracDigits.isEmpty())
        return 0;

    // The exponent counts only when at least one digit follows its letter
    // (and sign); it saturates far beyond the range of a double.
    long exponent = 0;
    if (pos < n && (s.at(pos) == 'e' || s.at(pos) == 'E' || s.at(pos) == 'd' || s.at(pos) == 'D')) {
        qsizetype p = pos + 1;
        bool expNegative = false;
        if (p < n && (s.at(p) == '+' || s.at(p) == '-')) {
            expNegative = s.at(p) == '-';
            ++p;
        }
        if (p < n && isDigit(s.at(p))) {
            for (; p < n && isDigit(s.at(p)); ++p)
                exponent = std::min(exponent * 10 + (s.at(p) - '0'), 1000000L);
            if (expNegative)
                exponent = -exponent;
        }
    }

    QByteArray canonical = intDigits.isEmpty() ? "0"_ba : intDigits;
    if (!fracDigits.isEmpty())
        canonical += '.' + fracDigits;
    canonical += 'e' + QByteArray::number(qlonglong(exponent));

    double value = 0;
    const auto [end, ec] = std::from_chars(canonical.constData(), canonical.constData() + canonical.size(), value,
                                           std::chars_format::scientific);
    Q_UNUSED(end);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: which one depends on where the
        // first significant digit stands.
        const QByteArray digits = intDigits + fracDigits;
        qsizetype lead = 0;
        while (lead < digits.size() && digits.at(lead) == '0')
            ++lead;
        if (lead == digits.size())
            return 0;
        const long magnitude = exponent + long(intDigits.size()) - long(lead);
        value = magnitude > 0 ? kInfinity : 0.0;
    } else if (ec != std::errc()) {
        return 0;
    }
    if (value == 0)
        return 0; // never a negative zero
    return negative ? -value : value;
}

} // namespace

double parsePriority(QStringView text)
{
    QByteArray s;
    s.reserve(text.size());
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n')
            continue;
        // A character outside ASCII can never continue a number.
        s.append(c.unicode() < 128 ? char(c.unicode()) : '\x01');
    }
    if (s.size() >= 2 && s.at(0) == '&') {
        const char kind = s.at(1);
        if (kind == 'H' || kind == 'h')
            return parseWhole(s, 2, 16);
        if (kind == 'O' || kind == 'o')
            return parseWhole(s, 2, 8);
    }
    return parseDecimal(s);
}

bool isStorablePriority(double priority)
{
    // Written with 15 significant digits, a number above this one would
    // round up beyond the largest double and read back as infinite.
    constexpr double kLargest = 1.79769313486231e308;
    return std::isfinite(priority) && std::fabs(priority) <= kLargest;
}

QByteArray priorityField(double priority)
{
    if (priority == 0 || !std::isfinite(priority))
        return "0"_ba;
    // A whole number below 10^15 has at most 15 digits: the form below
    // gives its plain decimal digits, which a direct conversion makes faster.
    if (std::fabs(priority) < 1e15 && priority == std::trunc(priority))
        return QByteArray::number(qint64(priority));
    // Fifteen significant digits in scientific form: "d.dddddddddddddde+XX".
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(priority),
                                         std::chars_format::scientific, 14);
    if (ec != std::errc())
        return "0"_ba;
    const QByteArrayView sci(buffer, end - buffer);
    const qsizetype e = sci.indexOf('e');
    QByteArray digits;
    digits.append(sci.at(0));
    digits.append(sci.sliced(2, e - 2));
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);
    const int exponent = sci.sliced(e + 1).toInt();

    QByteArray out;
    if (priority < 0)
        out.append('-');
    if (exponent >= 0) {
        const qsizetype intCount = exponent + 1;
        if (digits.size() <= intCount) {
            out.append(digits);
            out.append(QByteArray(intCount - digits.size(), '0'));
        } else {
            out.append(digits.first(intCount));
            out.append('.');
            out.append(digits.sliced(intCount));
        }
    } else {
        out.append("0.");
        out.append(QByteArray(-exponent - 1, '0'));
        out.append(digits);
    }
    return out;
}

QString priorityText(double priority)
{
    const QString text = QString::fromLatin1(priorityField(priority));
    return text.startsWith(u'-') ? text : u' ' + text;
}

double storedPriority(const Field& field)
{
    return storedPriority(QByteArrayView(field.text));
}

std::optional<DueInput> parseDue(QStringView typed)
{
    const QString text = typed.trimmed().toString();
    if (text.isEmpty())
        return DueInput{};
    static const QRegularExpression monthFirst(
        uR"(^(\d{1,2})[-/.](\d{1,2})[-/.](\d{4})(?:[ T]+(\d{1,2}):(\d{2})\s*([aApP][mM])?)?$)"_s);
    static const QRegularExpression yearFirst(
        uR"(^(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T]+(\d{1,2}):(\d{2})\s*([aApP][mM])?)?$)"_s);
    int year = 0, month = 0, day = 0;
    QRegularExpressionMatch m = monthFirst.match(text);
    if (m.hasMatch()) {
        month = m.captured(1).toInt();
        day = m.captured(2).toInt();
        year = m.captured(3).toInt();
    } else {
        m = yearFirst.match(text);
        if (!m.hasMatch())
            return std::nullopt;
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    }
    DueInput due;
    due.date = QDate(year, month, day);
    if (!due.date.isValid())
        return std::nullopt;
    if (m.hasCaptured(4)) {
        int hour = m.captured(4).toInt();
        const int minute = m.captured(5).toInt();
        const QString half = m.captured(6).toLower();
        if (!half.isEmpty()) {
            if (hour < 1 || hour > 12)
                return std::nullopt;
            hour = hour % 12 + (half == u"pm"_s ? 12 : 0);
        }
        due.time = QTime(hour, minute);
        if (!due.time.isValid())
            return std::nullopt;
    }
    return due;
}

QString entryText(const TodoTask& task)
{
    // "(" + priorityText() + ") " + subject, built as one text.
    const QByteArray priority = priorityField(task.priority);
    QString text;
    text.reserve(priority.size() + 4 + task.subject.size());
    text.append(u'(');
    if (!priority.startsWith('-'))
        text.append(u' ');
    text.append(QLatin1StringView(priority));
    text.append(QLatin1StringView(") "));
    text.append(task.subject);
    if (task.facts.done)
        text.append(u"  (done)"_s);
    else if (task.facts.hasDue())
        text.append(u"  (due "_s + task.facts.dueText() + u')');
    return text;
}

namespace {

bool isMarker(QByteArrayView field)
{
    return field == QByteArrayView(kDummy);
}

// The task of one record (never a placeholder), its text left empty
// without `withText`.
TodoTask taskOf(qsizetype record, const FieldView* r, bool withText)
{
    TodoTask task;
    task.subject = decipherText(r[0].text);
    if (withText)
        task.text = decipherText(r[1].text);
    task.priority = storedPriority(r[2].text);
    task.priorityOne = task.priority == 1;
    task.record = record;
    return task;
}

// The facts file beside `todoPath` as an index; a missing one is empty. A
// file that cannot be read gives no facts here and its error in `error`.
TaskFactsIndex loadFacts(const QString& todoPath, QString* error = nullptr)
{
    const TaskFactsFile file(todoPath);
    if (!QFileInfo::exists(file.path()))
        return {};
    TaskFactsFile::Read read = file.read();
    if (!read.ok()) {
        if (error)
            *error = read.error;
        return {};
    }
    return TaskFactsIndex(std::move(read.entries));
}

// The facts of the record with these stored fields.
void attach(TodoTask& task, const TaskFactsIndex& facts, const FieldView* r)
{
    if (facts.isEmpty())
        return;
    const qsizetype at = facts.find(r[0].text, r[1].text);
    if (at >= 0)
        task.facts = facts.at(at).facts;
}

// The tasks of the file, in file order, built from views into its bytes.
// Without `withText` the texts (and identities) are left empty.
TodoTasks readTasks(const QString& todoPath, bool withText)
{
    TodoTasks result;
    const TaskFactsIndex facts = loadFacts(todoPath);
    const RecordIdIndex ids = withText ? ToDoBook(todoPath).identities() : RecordIdIndex();
    const ReadResult read = scanRecords(todoPath, ToDoBook::kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (!isMarker(r[0].text)) {
            result.tasks.append(taskOf(i, r, withText));
            attach(result.tasks.last(), facts, r);
            if (!ids.isEmpty())
                result.tasks.last().uid = ToDoBook::uidOf(ids, r[0].text, r[1].text);
        }
    });
    result.damagedLines = read.damagedLines;
    result.missing = read.missing;
    result.error = read.error;
    return result;
}

} // namespace

TodoTasks ToDoBook::read() const
{
    return readTasks(m_dataPath, true);
}

TodoTasks ToDoBook::listing() const
{
    return readTasks(m_dataPath, false);
}

Found<TodoTask> ToDoBook::task(qsizetype record) const
{
    if (record < 0)
        return {};
    // Views into the file up to the record asked for: only it is deciphered.
    Found<TodoTask> found;
    const TaskFactsIndex facts = loadFacts(m_dataPath);
    const ReadResult read = scanRecordsUntil(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (i < record)
            return true;
        if (!isMarker(r[0].text)) {
            found.value = taskOf(i, r, true);
            attach(*found.value, facts, r);
        }
        return false;
    });
    found.error = read.error;
    return found;
}

namespace {

// The most of one subject or text the reminders show; the to-do list shows
// a longer one whole. A field of megabytes would otherwise be copied into
// the view again and again.
constexpr qsizetype kLongestReminder = 4000;

// Appends the deciphered field to `text`, cut after kLongestReminder
// characters with "…".
void appendDeciphered(QString& text, QByteArrayView field)
{
    appendDecipheredText(text, field, kLongestReminder);
    if (field.size() - 1 > kLongestReminder)
        text += u'\u2026';
}

} // namespace

namespace {

// Where a task with a due date stands at a moment.
enum class DueSection
{
    Overdue,
    Today,
    ThisWeek,
    Later,
};

// The day `today` is in and the first day of the next week, as `locale`
// begins its weeks.
QDate nextWeekStart(QDate today, const QLocale& locale)
{
    const int first = int(locale.firstDayOfWeek());
    int ahead = (first - today.dayOfWeek() + 7) % 7;
    if (ahead == 0)
        ahead = 7;
    return today.addDays(ahead);
}

// A due moment, or a moment, as wall-clock milliseconds in the user's zone
// (a day's number and the time of day): comparing these needs no time
// zone arithmetic, which a list of thousands of due tasks would feel.
qint64 wallKey(QDate date, QTime time)
{
    return date.toJulianDay() * 86400000LL + (time.isValid() ? time.msecsSinceStartOfDay() : 0);
}

qint64 wallKey(const TaskFacts& facts)
{
    return wallKey(facts.dueDate, facts.dueTime);
}

DueSection sectionOf(const TaskFacts& facts, qint64 now, QDate today, QDate weekEnd)
{
    // A task due on a day without a time is overdue once that day is over.
    if (facts.dueTime.isValid() ? wallKey(facts) <= now : facts.dueDate < today)
        return DueSection::Overdue;
    if (facts.dueDate == today)
        return DueSection::Today;
    if (facts.dueDate < weekEnd)
        return DueSection::ThisWeek;
    return DueSection::Later;
}

// One block of the reminders: "subject:" (with the due date of a task that
// has one), the text, a blank line.
void appendBlock(QString& section, const FieldView* r, const TaskFacts* facts)
{
    appendDeciphered(section, r[0].text);
    if (facts && facts->hasDue())
        section += u" (due "_s + facts->dueText() + u')';
    section += u":\r\n"_s;
    appendDeciphered(section, r[1].text);
    section += u"\r\n\r\n"_s;
}

} // namespace

Reminders ToDoBook::reminders(const QDateTime& now, const QTimeZone& zone, const QLocale& locale) const
{
    Reminders out;
    // The text is about as long as the file: room for it at once, not a
    // string that grows (and is copied) by halves.
    const qint64 size = QFileInfo(m_dataPath).size();
    out.other.reserve(qsizetype(std::min<qint64>(size, qint64(64) << 20)));
    const TaskFactsIndex facts = loadFacts(m_dataPath);
    if (facts.isEmpty()) {
        // No task is due or done: the two sections as they always were.
        const ReadResult read = scanRecords(m_dataPath, kFieldCount, [&out](qsizetype, const FieldView* r) {
            if (isMarker(r[0].text))
                return;
            // As the list reads a priority: a task whose number is 1.
            appendBlock(storedPriority(r[2].text) == 1 ? out.priorityOne : out.other, r, nullptr);
        });
        out.error = read.error;
        return out;
    }

    const QDateTime here = now.isValid() ? now.toTimeZone(zone) : QDateTime();
    const QDate today = here.date();
    const QDate weekEnd = here.isValid() ? nextWeekStart(today, locale) : QDate();
    const qint64 nowKey = here.isValid() ? wallKey(today, here.time()) : 0;
    // The due sections are sorted by due moment, so their blocks wait.
    struct Due
    {
        qint64 moment;
        DueSection section;
        QString block;
    };
    // The earliest due time still ahead today: the sections change then.
    const TaskFacts* nextToday = nullptr;
    std::vector<Due> due;
    const ReadResult read = scanRecords(m_dataPath, kFieldCount, [&](qsizetype, const FieldView* r) {
        if (isMarker(r[0].text))
            return;
        const qsizetype at = facts.find(r[0].text, r[1].text);
        const TaskFacts* f = at >= 0 ? &facts.at(at).facts : nullptr;
        if (f && f->done)
            return;
        if (f && f->hasDue() && here.isValid()) {
            const DueSection section = sectionOf(*f, nowKey, today, weekEnd);
            if (section != DueSection::Later) {
                Due d{wallKey(*f), section, {}};
                appendBlock(d.block, r, f);
                // A task due later today moves to the overdue ones when its
                // moment passes.
                if (section == DueSection::Today && f->dueTime.isValid()
                    && (!nextToday || d.moment < wallKey(*nextToday)))
                    nextToday = f;
                due.push_back(std::move(d));
                return;
            }
        }
        appendBlock(storedPriority(r[2].text) == 1 ? out.priorityOne : out.other, r, f);
    });
    out.error = read.error;
    std::stable_sort(due.begin(), due.end(), [](const Due& a, const Due& b) { return a.moment < b.moment; });
    for (const Due& d : due) {
        QString& section = d.section == DueSection::Overdue ? out.overdue
                           : d.section == DueSection::Today ? out.dueToday
                                                            : out.dueThisWeek;
        section += d.block;
    }
    if (here.isValid()) {
        // Every day the sections are drawn anew.
        out.changes = QDateTime(today.addDays(1), QTime(0, 0), zone);
        if (nextToday && nextToday->dueMoment(zone) < out.changes)
            out.changes = nextToday->dueMoment(zone);
    }
    return out;
}

DueScan ToDoBook::dueScan(const QDateTime& now, const QTimeZone& zone) const
{
    DueScan out;
    const TaskFactsIndex facts = loadFacts(m_dataPath, &out.error);
    if (facts.isEmpty() || !now.isValid())
        return out;
    const QDateTime here = now.toTimeZone(zone);
    const qint64 nowKey = wallKey(here.date(), here.time());
    struct Found
    {
        qint64 moment;
        TodoTask task;
    };
    std::vector<Found> found;
    // Records of one subject that a save wrote together share one entry:
    // one reminder for them.
    std::vector<bool> reminded(facts.entries().size(), false);
    const TaskFacts* next = nullptr;
    const ReadResult read = scanRecords(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (isMarker(r[0].text) || !facts.hasSubject(r[0].text))
            return;
        const qsizetype at = facts.find(r[0].text, r[1].text);
        if (at < 0 || reminded[size_t(at)])
            return;
        const TaskFacts& f = facts.at(at).facts;
        if (f.done || !f.hasDue() || f.reminded())
            return;
        const qint64 moment = wallKey(f);
        if (moment > nowKey) {
            if (!next || moment < wallKey(*next))
                next = &f;
            return;
        }
        reminded[size_t(at)] = true;
        TodoTask task = taskOf(i, r, false);
        task.facts = f;
        found.push_back({moment, std::move(task)});
    });
    if (!read.ok())
        out.error = read.error;
    if (next)
        out.next = next->dueMoment(zone);
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.moment < b.moment; });
    for (Found& f : found)
        out.due.append(std::move(f.task));
    return out;
}

namespace {

// The facts file's entries that still name one of `records` (the to-do
// file's stored subjects and texts), in their order: entries of gone
// records are left out.
// `skip` leaves out the entries of chosen records too.
std::vector<TaskFactsFile::Entry> liveEntries(const TaskFactsIndex& facts,
                                              const std::vector<std::pair<QByteArrayView, QByteArrayView>>& records,
                                              const std::function<bool(qsizetype)>& skip = {})
{
    std::vector<bool> live(facts.entries().size(), false);
    for (size_t i = 0; i < records.size(); ++i) {
        if (skip && skip(qsizetype(i)))
            continue;
        const auto& [subject, text] = records[i];
        if (!facts.hasSubject(subject))
            continue;
        const qsizetype at = facts.find(subject, text);
        if (at >= 0)
            live[size_t(at)] = true;
    }
    std::vector<TaskFactsFile::Entry> out;
    for (size_t i = 0; i < live.size(); ++i)
        if (live[i])
            out.push_back(facts.entries()[i]);
    return out;
}

// The stored fields of every readable record of a to-do file (views into
// `image`'s bytes), placeholders with an empty subject.
std::vector<std::pair<QByteArrayView, QByteArrayView>> storedKeys(RecordFileImage& image, const QString& path,
                                                                  ReadResult& read)
{
    std::vector<std::pair<QByteArrayView, QByteArrayView>> keys;
    read = image.read(path, ToDoBook::kFieldCount, [&](qsizetype, const FieldView* r) {
        keys.emplace_back(isMarker(r[0].text) ? QByteArrayView() : r[0].text, r[1].text);
    });
    return keys;
}

} // namespace

Status ToDoBook::markReminded(const QList<TodoTask>& tasks) const
{
    if (tasks.isEmpty())
        return Status::success();
    const TaskFactsFile file(m_dataPath);
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, file.tempPath()); !locked.ok())
        return locked;
    QString error;
    const TaskFactsIndex facts = loadFacts(m_dataPath, &error);
    if (!error.isEmpty())
        return Status::failure(error);
    if (facts.isEmpty())
        return Status::success();
    RecordFileImage image;
    ReadResult read;
    const auto keys = storedKeys(image, m_dataPath, read);
    if (!read.ok())
        return Status::failure(read.error);
    std::vector<TaskFactsFile::Entry> entries = liveEntries(facts, keys);
    bool changed = entries.size() != facts.entries().size();
    for (TaskFactsFile::Entry& e : entries) {
        if (e.facts.reminded() || !e.facts.hasDue())
            continue;
        const QString subject = decipherText(e.storedSubject);
        for (const TodoTask& t : tasks) {
            if (t.subject == subject && t.facts.dueKey() == e.facts.dueKey()) {
                e.facts.remindedFor = e.facts.dueKey();
                changed = true;
                break;
            }
        }
    }
    return changed ? file.write(entries) : Status::success();
}

Status ToDoBook::attachFacts(const QHash<QString, TaskFacts>& bySubject) const
{
    const TaskFactsFile file(m_dataPath);
    bool anyFacts = false;
    for (const TaskFacts& f : bySubject)
        anyFacts = anyFacts || !f.isEmpty();
    // Nothing to attach and nothing kept that could come to rest on the
    // tasks: the file stays as it is (or absent).
    if (!anyFacts && !QFileInfo::exists(file.path()))
        return Status::success();
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, file.tempPath()); !locked.ok())
        return locked;
    QString error;
    const TaskFactsIndex facts = loadFacts(m_dataPath, &error);
    if (!error.isEmpty())
        return Status::failure(error);
    RecordFileImage image;
    ReadResult read;
    const auto keys = storedKeys(image, m_dataPath, read);
    if (!read.ok())
        return Status::failure(read.error);
    // The records of the named subjects take the facts named for them.
    std::vector<bool> named(keys.size(), false);
    std::vector<TaskFactsFile::Entry> added;
    QSet<QByteArray> addedKeys;
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& [subject, text] = keys[i];
        if (subject.isEmpty())
            continue;
        const auto it = bySubject.constFind(decipherText(subject));
        if (it == bySubject.constEnd())
            continue;
        named[i] = true;
        if (it->isEmpty())
            continue;
        TaskFactsFile::Entry e{subject.toByteArray(), textPrint(text), *it};
        const QByteArray key = e.storedSubject + '\0' + QByteArray::number(e.textPrint, 16);
        if (!addedKeys.contains(key)) {
            addedKeys.insert(key);
            added.push_back(std::move(e));
        }
    }
    std::vector<TaskFactsFile::Entry> entries = liveEntries(facts, keys, [&](qsizetype i) {
        return named[size_t(i)];
    });
    if (added.empty() && entries.size() == facts.entries().size())
        return Status::success();
    entries.insert(entries.end(), added.begin(), added.end());
    return file.write(entries);
}

ToDoBook::ToDoBook(QString dataPath)
    : m_dataPath(std::move(dataPath))
{
}

QString ToDoBook::tempPath() const
{
    return QFileInfo(m_dataPath).absolutePath() + u"/todotemp"_s;
}

Record ToDoBook::placeholder()
{
    return {Field::quotedText(kDummy), Field::quotedText(kDummy), Field::bare("0"_ba)};
}

namespace {

// The list row of a task stored with these fields, as a refill of the list
// shows it: the subject as it reads back (folded characters and all) and
// the priority as the stored number reads.
QString storedEntryText(const QByteArray& storedSubject, const QByteArray& storedPriorityField,
                        const TaskFacts& facts)
{
    TodoTask task;
    task.subject = decipherText(storedSubject);
    task.priority = storedPriority(QByteArrayView(storedPriorityField));
    task.facts = facts;
    return entryText(task);
}

} // namespace

Record binRecord(Record record, const TaskFacts& facts)
{
    if (facts.isEmpty())
        return record;
    const QDateTime completed = facts.completed.isValid() ? facts.completed.toUTC() : QDateTime();
    record.append(Field::quotedText(facts.dueDate.isValid() ? facts.dueDate.toString(u"yyyyMMdd"_s).toLatin1() : QByteArray()));
    record.append(Field::quotedText(facts.dueDate.isValid() && facts.dueTime.isValid()
                                        ? facts.dueTime.toString(u"HHmm"_s).toLatin1()
                                        : QByteArray()));
    record.append(Field::quotedText(facts.done ? "1"_ba : QByteArray()));
    record.append(Field::quotedText(completed.isValid() ? completed.toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1()
                                                        : QByteArray()));
    record.append(Field::quotedText(facts.remindedFor.toLatin1()));
    return record;
}

namespace {

// The facts of the record with these stored fields, none when it has none.
TaskFacts factsOf(const TaskFactsIndex& facts, QByteArrayView storedSubject, QByteArrayView storedText)
{
    const qsizetype at = facts.find(storedSubject, storedText);
    return at >= 0 ? facts.at(at).facts : TaskFacts();
}

} // namespace

namespace {

QByteArray textPrintField(QByteArrayView storedText)
{
    return QByteArray::number(textPrint(storedText), 16).rightJustified(16, '0');
}

} // namespace

QByteArray ToDoBook::identityText(QByteArrayView storedText)
{
    return textPrintField(storedText);
}

RecordIdIndex ToDoBook::identities(QString* error) const
{
    return loadRecordIds(RecordIds::ofToDoList(m_dataPath), error);
}

QString ToDoBook::uidOf(const RecordIdIndex& ids, QByteArrayView storedSubject, QByteArrayView storedText)
{
    return ids.isEmpty() ? QString() : ids.uidOf(storedSubject, textPrintField(storedText));
}

RecordIds::Entry ToDoBook::identityEntry(const QByteArray& storedSubject, QByteArrayView storedText,
                                         const QByteArray& storedUid)
{
    return {storedSubject, textPrintField(storedText), storedUid};
}

ToDoBook::Result ToDoBook::save(const QString& subject, const QString& text, double priority,
                                const Encipher& encipher, Overwrite overwrite, const TaskFacts& facts,
                                const QString& uid, const QString* renamedFrom) const
{
    if (!isStorablePriority(priority))
        return {Status::failure(u"The priority is too large."_s)};
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, tempPath()); !locked.ok())
        return {std::move(locked)};
    const RecordIds idFile = RecordIds::ofToDoList(m_dataPath);
    removeLeftover(idFile.tempPath());
    QString idError;
    const RecordIdIndex ids = loadRecordIds(idFile, &idError);
    if (!idError.isEmpty())
        return {Status::failure(u"The tasks' identities could not be read: "_s + idError)};
    const bool renaming = renamedFrom && *renamedFrom != subject;
    const TaskFactsFile factsFile(m_dataPath);
    removeLeftover(factsFile.tempPath());
    QString factsError;
    const TaskFactsIndex kept = loadFacts(m_dataPath, &factsError);
    if (!factsError.isEmpty())
        return {Status::failure(u"The due dates could not be read: "_s + factsError)};

    // One pass over views into the file: which records are tasks with this
    // subject? The rewrite then copies every other line without a second
    // look at it.
    RecordFileImage image;
    QList<qsizetype> same; // the records of tasks with this subject, in order
    QList<qsizetype> old;  // a rename: the records of tasks with the old subject
    QList<Record> replaced; // both, as views into the image, for the bin
    // Every task's stored subject and text, for the facts that stay (none
    // to look at while no task has any).
    std::vector<std::pair<QByteArrayView, QByteArrayView>> keys;
    // Every task's stored subject and text fingerprint, for the identities
    // that stay.
    std::deque<QByteArray> prints; // stays where it is as it grows
    std::vector<std::pair<QByteArrayView, QByteArrayView>> idKeys;
    QString sameUid, oldUid;
    qsizetype listed = 0;
    qsizetype placeholders = 0;
    const bool anyKept = !kept.isEmpty();
    const bool anyIds = !ids.isEmpty();
    const ReadResult read = image.read(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (isMarker(r[0].text)) {
            ++placeholders;
            return;
        }
        if (anyKept)
            keys.emplace_back(r[0].text, r[1].text);
        if (anyIds) {
            prints.push_back(textPrintField(r[1].text));
            idKeys.emplace_back(r[0].text, QByteArrayView(prints.back()));
        }
        ++listed;
        QList<qsizetype>* list = decipheredEquals(r[0].text, subject)                      ? &same
                                 : renaming && decipheredEquals(r[0].text, *renamedFrom) ? &old
                                                                                          : nullptr;
        if (!list)
            return;
        if (list->isEmpty() && anyIds)
            (list == &same ? sameUid : oldUid) = uidOf(ids, r[0].text, r[1].text);
        list->append(i);
        replaced.append(binRecord(sharedRecord(r, kFieldCount), factsOf(kept, r[0].text, r[1].text)));
    });
    if (!read.ok())
        return {Status::failure(read.error)};
    const qsizetype records = image.size();
    Result result;
    if (!same.isEmpty() && overwrite == Overwrite::Refused) {
        result.exists = true;
        return result;
    }
    // A rename puts the task where the old subject stood and takes the
    // tasks that already had the new subject away.
    const QList<qsizetype> dropped = old.isEmpty() ? QList<qsizetype>{} : same;
    if (!old.isEmpty())
        same = old;
    const bool found = !same.isEmpty();
    BinKeeping bin(m_dataPath);
    if (Status kept = bin.keep(BinKind::Task, true, replaced, result.binId); !kept.ok())
        return {std::move(kept)};

    // The subject is enciphered before the text.
    const QByteArray storedSubject = encipher(subject);
    const QByteArray storedText = encipher(text);
    const QByteArray storedPriorityField = priorityField(priority);
    const Record task{Field::quotedText(storedSubject), Field::quotedText(storedText),
                      Field::bare(storedPriorityField)};
    const QString row = storedEntryText(storedSubject, storedPriorityField, facts);
    // A stored subject that happens to read "dummy" makes the task look like
    // a placeholder: it counts as one, and no list shows it.
    const bool taskIsMarker = isMarker(storedSubject);

    // The facts go first: should the task's own write fail, the new entry
    // names no record and is ignored. Entries of records gone since their
    // last write are left out; those of the records this save replaces stay
    // until the next write, so a failed save leaves the old task its facts.
    // An entry that would name the new record (a task saved again with the
    // same bytes) gives way to what this save says.
    const quint64 print = textPrint(storedText);
    std::vector<TaskFactsFile::Entry> entries = liveEntries(kept, keys);
    const auto named = std::remove_if(entries.begin(), entries.end(), [&](const TaskFactsFile::Entry& e) {
        return e.storedSubject == storedSubject && e.textPrint == print;
    });
    entries.erase(named, entries.end());
    const bool factsChange = !facts.isEmpty() || entries.size() != kept.entries().size();
    if (!facts.isEmpty() && !taskIsMarker)
        entries.push_back({storedSubject, print, facts});
    if (factsChange) {
        if (Status written = factsFile.write(entries); !written.ok()) {
            bin.settle(written);
            return {std::move(written)};
        }
    }
    // The identity likewise goes first.
    if (!taskIsMarker) { // a task that reads as the placeholder has nothing to name
        const QString keptUid = old.isEmpty() ? sameUid : oldUid;
        const QString taskUid = !uid.isEmpty() ? uid : !keptUid.isEmpty() ? keptUid : newRecordUid();
        if (Status idWritten = idFile.add(ids, idKeys, {identityEntry(storedSubject, storedText, encipher(taskUid))});
            !idWritten.ok()) {
            bin.settle(idWritten);
            return {std::move(idWritten)};
        }
    }

    if (!found && read.damagedLines == 0 && (placeholders > 0 || read.missing)) {
        // A sound file takes the new record at its end (a missing one is
        // created with its placeholder).
        const Record dummy = placeholder();
        result.status = appendRecord(m_dataPath, task, &dummy);
        result.change.newIndex = RecordChange::unchanged(records);
        result.change.written.append({row, records == 0 ? 1 : records});
    } else {
        // Otherwise the file is rewritten: with every record of this subject
        // replaced where it stands, or, for a new subject (an empty or damaged
        // file, or one that lost its placeholder), with the task after every
        // readable record. Every other record is copied exactly as read,
        // third field included, and a file left without a placeholder gets
        // one back in front.
        const QList<Record> head = placeholders > 0 || taskIsMarker ? QList<Record>{} : QList<Record>{placeholder()};
        const QList<Record> tail = found ? QList<Record>{} : QList<Record>{task};
        EditResult edit = dropped.isEmpty()
                              ? image.rewrite(m_dataPath, tempPath(), same, RecordEdit::replace(task), head, tail)
                              : image.rewrite(m_dataPath, tempPath(), [&](qsizetype i) {
                                    if (same.contains(i))
                                        return RecordEdit::replace(task);
                                    return dropped.contains(i) ? RecordEdit::drop() : RecordEdit::keep();
                                }, head, tail);
        result.status = edit.status;
        if (edit.status.ok()) {
            for (const qsizetype i : std::as_const(same))
                result.change.written.append({row, edit.newIndex.at(i)});
            if (!found)
                result.change.written.append({row, head.size() + records});
            result.change.newIndex = std::move(edit.newIndex);
        }
    }
    bin.settle(result.status);
    if (result.status.ok() && !taskIsMarker)
        result.change.listedBefore = listed;
    return result;
}

namespace {

// A kept priority that no longer reads as a storable number comes back as 0.
double keptPriority(const BinItem& item)
{
    const double priority = storedPriority(Field::bare(item.fields.value(2).text));
    return isStorablePriority(priority) ? priority : 0.0;
}

} // namespace

TaskFacts binFacts(const BinItem& item)
{
    TaskFacts facts;
    if (item.kind != BinKind::Task || item.fields.size() < 8)
        return facts;
    facts.dueDate = QDate::fromString(QString::fromLatin1(item.fields.at(3).text), u"yyyyMMdd"_s);
    if (facts.dueDate.isValid())
        facts.dueTime = QTime::fromString(QString::fromLatin1(item.fields.at(4).text), u"HHmm"_s);
    facts.done = item.fields.at(5).text == "1";
    if (facts.done) {
        facts.completed = QDateTime::fromString(QString::fromLatin1(item.fields.at(6).text), u"yyyyMMdd'T'HHmmss'Z'"_s);
        if (facts.completed.isValid())
            facts.completed.setTimeZone(QTimeZone::utc());
    }
    if (facts.hasDue())
        facts.remindedFor = QString::fromLatin1(item.fields.at(7).text);
    return facts;
}

ToDoBook::Result ToDoBook::restore(const BinItem& item, const Encipher& encipher, Overwrite overwrite) const
{
    // The task comes back with its facts, a reminder already given
    // included.
    return save(decipherText(item.fields.value(0).text), decipherText(item.fields.value(1).text), keptPriority(item),
                encipher, overwrite, binFacts(item));
}

QString ToDoBook::binLabel(const BinItem& item)
{
    TodoTask task;
    task.subject = decipherText(item.fields.value(0).text);
    task.priority = keptPriority(item);
    task.facts = binFacts(item);
    return entryText(task);
}

ToDoBook::Result ToDoBook::remove(qsizetype record) const
{
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, tempPath()); !locked.ok())
        return {std::move(locked)};
    // The bin keeps each task's facts with it; its entry in the facts file
    // names a gone record from now on and is left out at that file's next
    // write.
    const TaskFactsIndex facts = loadFacts(m_dataPath);
    // One pass over views into the file keeps each record's subject field;
    // the rewrite then copies the lines that stay without a second look.
    RecordFileImage image;
    std::vector<QByteArrayView> subjects;
    bool keepsPlaceholder = false;
    qsizetype listed = 0;
    // The other two fields of every record, for the bin.
    std::vector<std::array<FieldView, kFieldCount - 1>> rest;
    const qsizetype expected = qsizetype(QFileInfo(m_dataPath).size() / 40);
    subjects.reserve(size_t(expected));
    rest.reserve(size_t(expected));
    const ReadResult read = image.read(m_dataPath, kFieldCount, [&](qsizetype, const FieldView* r) {
        subjects.push_back(r[0].text);
        rest.push_back({r[1], r[2]});
        if (isMarker(r[0].text))
            keepsPlaceholder = true;
        else
            ++listed;
    });
    if (!read.ok())
        return {Status::failure(read.error)};
    if (record < 0 || record >= image.size() || isMarker(subjects[size_t(record)]))
        return {Status::failure(u"The task is no longer in the file."_s)};
    const QString subject = decipherText(subjects[size_t(record)]);
    std::vector<bool> goes(subjects.size());
    QList<Record> removed;
    for (size_t i = 0; i < subjects.size(); ++i) {
        goes[i] = !isMarker(subjects[i]) && decipheredEquals(subjects[i], subject);
        if (goes[i]) {
            const FieldView task[] = {{subjects[i], true}, rest[i][0], rest[i][1]};
            removed.append(binRecord(sharedRecord(task, kFieldCount), factsOf(facts, subjects[i], rest[i][0].text)));
        }
    }
    Result result;
    BinKeeping bin(m_dataPath);
    if (Status kept = bin.keep(BinKind::Task, false, removed, result.binId); !kept.ok())
        return {std::move(kept)};

    // Every task of that subject goes; placeholders stay, and a file without
    // one gets one back in front.
    const QList<Record> head = keepsPlaceholder ? QList<Record>{} : QList<Record>{placeholder()};
    EditResult edit = image.rewrite(m_dataPath, tempPath(), [&](qsizetype i) {
        return goes[size_t(i)] ? RecordEdit::drop() : RecordEdit::keep();
    }, head);
    bin.settle(edit.status);
    result.status = edit.status;
    result.change = edit.change(listed);
    return result;
}

} // namespace zarn
