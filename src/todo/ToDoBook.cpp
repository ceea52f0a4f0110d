#include "todo/ToDoBook.h"

#include "platform/Ansi.h"
#include "store/FieldCipher.h"
#include "store/Bin.h"
#include "store/FolderLock.h"

#include <QFileInfo>
#include <array>

#include <algorithm>
#include <charconv>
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

// The tasks of the file, in file order, built from views into its bytes.
// Without `withText` the texts are left empty.
TodoTasks readTasks(const QString& todoPath, bool withText)
{
    TodoTasks result;
    const ReadResult read = scanRecords(todoPath, ToDoBook::kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (!isMarker(r[0].text))
            result.tasks.append(taskOf(i, r, withText));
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
    const ReadResult read = scanRecordsUntil(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (i < record)
            return true;
        if (!isMarker(r[0].text))
            found.value = taskOf(i, r, true);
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

Reminders ToDoBook::reminders() const
{
    Reminders out;
    // The text is about as long as the file: room for it at once, not a
    // string that grows (and is copied) by halves.
    const qint64 size = QFileInfo(m_dataPath).size();
    out.other.reserve(qsizetype(std::min<qint64>(size, qint64(64) << 20)));
    const ReadResult read = scanRecords(m_dataPath, kFieldCount, [&out](qsizetype, const FieldView* r) {
        if (isMarker(r[0].text))
            return;
        // As the list reads a priority: a task whose number is 1.
        QString& section = storedPriority(r[2].text) == 1 ? out.priorityOne : out.other;
        appendDeciphered(section, r[0].text);
        section += u":\r\n"_s;
        appendDeciphered(section, r[1].text);
        section += u"\r\n\r\n"_s;
    });
    out.error = read.error;
    return out;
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
QString storedEntryText(const QByteArray& storedSubject, const QByteArray& storedPriorityField)
{
    TodoTask task;
    task.subject = decipherText(storedSubject);
    task.priority = storedPriority(QByteArrayView(storedPriorityField));
    return entryText(task);
}

} // namespace

ToDoBook::Result ToDoBook::save(const QString& subject, const QString& text, double priority,
                                const Encipher& encipher, Overwrite overwrite) const
{
    if (!isStorablePriority(priority))
        return {Status::failure(u"The priority is too large."_s)};
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, tempPath()); !locked.ok())
        return {std::move(locked)};

    // One pass over views into the file: which records are tasks with this
    // subject? The rewrite then copies every other line without a second
    // look at it.
    RecordFileImage image;
    QList<qsizetype> same; // the records of tasks with this subject, in order
    QList<Record> replaced; // the same records, as views into the image, for the bin
    qsizetype listed = 0;
    qsizetype placeholders = 0;
    const ReadResult read = image.read(m_dataPath, kFieldCount, [&](qsizetype i, const FieldView* r) {
        if (isMarker(r[0].text)) {
            ++placeholders;
            return;
        }
        ++listed;
        if (decipheredEquals(r[0].text, subject)) {
            same.append(i);
            replaced.append(sharedRecord(r, kFieldCount));
        }
    });
    if (!read.ok())
        return {Status::failure(read.error)};
    const qsizetype records = image.size();
    const bool found = !same.isEmpty();
    Result result;
    if (found && overwrite == Overwrite::Refused) {
        result.exists = true;
        return result;
    }
    BinKeeping bin(m_dataPath);
    if (Status kept = bin.keep(BinKind::Task, true, replaced, result.binId); !kept.ok())
        return {std::move(kept)};

    // The subject is enciphered before the text.
    const QByteArray storedSubject = encipher(subject);
    const QByteArray storedText = encipher(text);
    const QByteArray storedPriorityField = priorityField(priority);
    const Record task{Field::quotedText(storedSubject), Field::quotedText(storedText),
                      Field::bare(storedPriorityField)};
    const QString row = storedEntryText(storedSubject, storedPriorityField);
    // A stored subject that happens to read "dummy" makes the task look like
    // a placeholder: it counts as one, and no list shows it.
    const bool taskIsMarker = isMarker(storedSubject);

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
        EditResult edit = image.rewrite(m_dataPath, tempPath(), same, RecordEdit::replace(task), head,
                                        found ? QList<Record>{} : QList<Record>{task});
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

ToDoBook::Result ToDoBook::restore(const BinItem& item, const Encipher& encipher, Overwrite overwrite) const
{
    return save(decipherText(item.fields.value(0).text), decipherText(item.fields.value(1).text), keptPriority(item),
                encipher, overwrite);
}

QString ToDoBook::binLabel(const BinItem& item)
{
    TodoTask task;
    task.subject = decipherText(item.fields.value(0).text);
    task.priority = keptPriority(item);
    return entryText(task);
}

ToDoBook::Result ToDoBook::remove(qsizetype record) const
{
    FolderLock lock;
    if (Status locked = lockForChange(lock, m_dataPath, tempPath()); !locked.ok())
        return {std::move(locked)};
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
            removed.append(sharedRecord(task, kFieldCount));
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
