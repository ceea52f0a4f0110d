#include "interop/ICalTasks.h"

#include "interop/LazyLibraries.h"

#include "interop/ContactFields.h"
#include "interop/TextCodec.h"
#include "platform/Heap.h"
#include "todo/ToDoBook.h"

#include <QHash>
#include <QUuid>

#include <libical/ical.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <deque>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

const char kZarnPriority[] = "X-ZARN-PRIORITY";

struct ComponentDeleter
{
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentDeleter>;

// libical reports problems through a global error state; it must never
// abort the program on bad input.
void quietLibical()
{
    static const bool once = [] {
        icalerror_set_errors_are_fatal(0);
        return true;
    }();
    (void)once;
}

QString lineError(int line, const QString& what)
{
    return u"Line %1: %2"_s.arg(line).arg(what);
}

// One unfolded content line and where it begins: a view into the file,
// or into `Lines::folded` for a line that was folded.
struct ContentLine
{
    QByteArrayView text;
    int number = 0;
};

struct Lines
{
    std::vector<ContentLine> lines;
    std::deque<QByteArray> folded;
};

// A VTODO of the file: its first line and its content lines.
struct TodoBlock
{
    int begin = 0;
    qsizetype first = 0; // index of its BEGIN line among the content lines
    qsizetype last = 0;  // index of its END line
};

QString sizeText(qsizetype bytes)
{
    return u"%1 MiB"_s.arg(bytes >> 20);
}

// Joins folded lines; stops with an error at the first content line longer
// than kMaxICalLineBytes, before it is joined further.
QString unfold(QByteArrayView bytes, Lines& out)
{
    std::vector<ContentLine>& lines = out.lines;
    lines.reserve(size_t(bytes.size() / 32 + 1));
    qsizetype start = 0;
    int number = 1;
    const qsizetype n = bytes.size();
    auto take = [&](qsizetype end) {
        const QByteArrayView text = bytes.sliced(start, end - start);
        if (!text.isEmpty() && (text[0] == ' ' || text[0] == '\t') && !lines.empty()) {
            ContentLine& last = lines.back();
            if (last.text.size() + text.size() - 1 > kMaxICalLineBytes)
                return false;
            if (out.folded.empty() || last.text.data() != out.folded.back().constData())
                out.folded.push_back(last.text.toByteArray());
            out.folded.back() += text.sliced(1);
            last.text = out.folded.back();
        } else {
            lines.push_back({text, number});
            if (text.size() > kMaxICalLineBytes)
                return false;
        }
        ++number;
        return true;
    };
    auto tooLong = [&] {
        return lineError(lines.back().number, u"the line is longer than %1 once unfolded, the most Zarn reads of one line."_s
                                                  .arg(sizeText(kMaxICalLineBytes)));
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        if (!take(i))
            return tooLong();
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n && !take(n))
        return tooLong();
    return QString();
}

bool sameName(QByteArrayView a, const char* b)
{
    return a.compare(QByteArrayView(b), Qt::CaseInsensitive) == 0;
}

// Whether the line is a property `name` (parameters or not), as
// checkStructure reads names.
bool startsWithName(QByteArrayView line, const char* name)
{
    const QByteArrayView n(name);
    return line.size() > n.size() && (line[n.size()] == ':' || line[n.size()] == ';')
           && sameName(line.first(n.size()), name);
}

qsizetype valueColon(QByteArrayView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

QString shown(QByteArrayView line)
{
    QString s = QString::fromUtf8(line.first(std::min<qsizetype>(line.size(), 40)));
    return line.size() > 40 ? s + u"…"_s : s;
}

// The first component of a calendar (BEGIN at the second level, as a VTODO
// in its VCALENDAR) that grows beyond kMaxICalObjectBytes: the error, as
// soon as it does. Broken nesting is checkStructure's to tell.
QString oversizedObject(const std::vector<ContentLine>& lines)
{
    int depth = 0;
    qsizetype size = 0;
    const ContentLine* begin = nullptr;
    for (const ContentLine& l : lines) {
        const bool opens = startsWithName(l.text, "BEGIN");
        if (opens && ++depth == 2) {
            begin = &l;
            size = 0;
        }
        if (depth >= 2) {
            size += l.text.size() + 2;
            if (size > kMaxICalObjectBytes)
                return lineError(begin->number,
                                 u"the %1 that begins here is larger than %2, the most Zarn reads of one object."_s.arg(
                                     shown(begin->text.sliced(valueColon(begin->text) + 1).trimmed()).toUpper(), sizeText(kMaxICalObjectBytes)));
        }
        if (!opens && startsWithName(l.text, "END") && depth > 0)
            --depth;
    }
    return QString();
}

// Checks the file's structure line by line (content lines, BEGIN and END
// in pairs, everything inside VCALENDAR), finds the VTODO blocks and the
// VTIMEZONE blocks their times may name, and counts the calendars' other
// components by name.
QString checkStructure(const std::vector<ContentLine>& lines, std::vector<TodoBlock>& todos,
                       std::vector<TodoBlock>& zones, QHash<QByteArray, int>& others)
{
    struct Open
    {
        QByteArray name;
        int line;
        qsizetype index;
    };
    std::vector<Open> stack;
    bool sawCalendar = false;
    for (qsizetype i = 0; i < qsizetype(lines.size()); ++i) {
        const ContentLine& l = lines[size_t(i)];
        if (l.text.trimmed().isEmpty())
            continue;
        const qsizetype colon = valueColon(l.text);
        qsizetype nameEnd = 0;
        while (nameEnd < l.text.size() && l.text[nameEnd] != ';' && l.text[nameEnd] != ':')
            ++nameEnd;
        bool validName = nameEnd > 0;
        for (qsizetype k = 0; k < nameEnd; ++k) {
            const char c = l.text[k];
            validName = validName && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
        }
        if (colon < 0 || !validName)
            return lineError(l.number, u"\"%1\" is not an iCalendar content line (NAME:value)."_s.arg(shown(l.text)));
        const QByteArrayView name = l.text.first(nameEnd);
        const bool begin = sameName(name, "BEGIN");
        const bool end = !begin && sameName(name, "END");
        if (begin || end) {
            const QByteArray value = l.text.sliced(colon + 1).trimmed().toByteArray().toUpper();
            if (begin) {
                if (stack.empty() && value != "VCALENDAR")
                    return lineError(l.number, u"BEGIN:%1 stands outside BEGIN:VCALENDAR … END:VCALENDAR."_s.arg(QString::fromUtf8(value)));
                if (value == "VCALENDAR") {
                    if (!stack.empty())
                        return lineError(l.number, u"a calendar begins inside BEGIN:%1 of line %2."_s
                                                       .arg(QString::fromUtf8(stack.back().name)).arg(stack.back().line));
                    sawCalendar = true;
                }
                if (stack.size() == 1 && value != "VTODO" && value != "VTIMEZONE")
                    ++others[value];
                stack.push_back({value, l.number, i});
            } else {
                if (stack.empty())
                    return lineError(l.number, u"END:%1 without its BEGIN."_s.arg(QString::fromUtf8(value)));
                if (stack.back().name != value)
                    return lineError(l.number, u"END:%1, but BEGIN:%2 of line %3 has not ended."_s
                                                   .arg(QString::fromUtf8(value), QString::fromUtf8(stack.back().name))
                                                   .arg(stack.back().line));
                if (value == "VTODO" && stack.size() == 2)
                    todos.push_back({stack.back().line, stack.back().index, i});
                else if (value == "VTIMEZONE" && stack.size() == 2)
                    zones.push_back({stack.back().line, stack.back().index, i});
                stack.pop_back();
            }
        } else if (stack.empty()) {
            return lineError(l.number, u"\"%1\" stands outside BEGIN:VCALENDAR … END:VCALENDAR."_s.arg(shown(l.text)));
        } else if (stack.back().name == "VTODO" && sameName(name, "PRIORITY")) {
            // libical reads a priority that is no number as 0 without a
            // word; the task's priority is not guessed.
            const QByteArrayView raw = l.text.sliced(colon + 1);
            bool number = false;
            const int priority = raw.trimmed().toInt(&number);
            if (!number || priority < 0 || priority > 9)
                return lineError(l.number, u"the priority \"%1\" is not a number from 0 to 9."_s.arg(QString::fromUtf8(raw)));
        }
    }
    if (!stack.empty())
        return lineError(stack.back().line, u"BEGIN:%1 has no END:%1."_s.arg(QString::fromUtf8(stack.back().name)));
    if (!sawCalendar)
        return u"The file holds no calendar (no line BEGIN:VCALENDAR)."_s;
    return QString();
}

// The line of a VTODO that libical could not read: each content line is
// tried alone. Only asked when libical reported an error.
int badLine(const std::vector<ContentLine>& lines, const TodoBlock& block)
{
    for (qsizetype i = block.first + 1; i < block.last; ++i) {
        const ContentLine& l = lines[size_t(i)];
        const QByteArray text = l.text.toByteArray();
        if (text.toUpper().startsWith("BEGIN:") || text.toUpper().startsWith("END:"))
            continue;
        icalproperty* p = icalproperty_new_from_string(text.constData());
        if (!p)
            return l.number;
        bool broken = icalproperty_isa(p) == ICAL_XLICERROR_PROPERTY;
        for (icalparameter* e = icalproperty_get_first_parameter(p, ICAL_XLICERRORTYPE_PARAMETER); e;
             e = icalproperty_get_next_parameter(p, ICAL_XLICERRORTYPE_PARAMETER))
            broken = true;
        icalproperty_free(p);
        if (broken)
            return l.number;
    }
    return block.begin;
}

// What a task property Zarn does not keep is called in a report; empty
// for those that only describe the task's record.
QString lossName(icalproperty* p)
{
    switch (icalproperty_isa(p)) {
    case ICAL_UID_PROPERTY:
    case ICAL_DTSTAMP_PROPERTY:
    case ICAL_SEQUENCE_PROPERTY:
    case ICAL_CREATED_PROPERTY:
    case ICAL_LASTMODIFIED_PROPERTY:
    case ICAL_SUMMARY_PROPERTY:
    case ICAL_DESCRIPTION_PROPERTY:
    case ICAL_PRIORITY_PROPERTY:
    case ICAL_XLICERROR_PROPERTY:
        return QString();
    case ICAL_STATUS_PROPERTY:
        return icalproperty_get_status(p) == ICAL_STATUS_NEEDSACTION || icalproperty_get_status(p) == ICAL_STATUS_NONE
                       || icalproperty_get_status(p) == ICAL_STATUS_COMPLETED
                   ? QString()
                   : u"a status (such as in process or cancelled)"_s;
    case ICAL_CLASS_PROPERTY:
        return icalproperty_get_class(p) == ICAL_CLASS_PUBLIC ? QString() : u"an access class"_s;
    case ICAL_PERCENTCOMPLETE_PROPERTY:
        return icalproperty_get_percentcomplete(p) == 0 ? QString() : u"a share done"_s;
    case ICAL_DUE_PROPERTY:
    case ICAL_COMPLETED_PROPERTY:
        return QString(); // kept
    case ICAL_DTSTART_PROPERTY: return u"a start date"_s;
    case ICAL_DURATION_PROPERTY: return u"a duration"_s;
    case ICAL_CATEGORIES_PROPERTY: return u"categories"_s;
    case ICAL_RRULE_PROPERTY:
    case ICAL_RDATE_PROPERTY:
    case ICAL_EXDATE_PROPERTY: return u"a repeat rule"_s;
    case ICAL_RECURRENCEID_PROPERTY: return u"a changed repetition"_s;
    case ICAL_LOCATION_PROPERTY: return u"a location"_s;
    case ICAL_URL_PROPERTY: return u"a web address"_s;
    case ICAL_ATTACH_PROPERTY: return u"an attachment"_s;
    case ICAL_ATTENDEE_PROPERTY: return u"attendees"_s;
    case ICAL_ORGANIZER_PROPERTY: return u"an organizer"_s;
    case ICAL_GEO_PROPERTY: return u"a geographic position"_s;
    case ICAL_COMMENT_PROPERTY: return u"a comment"_s;
    case ICAL_CONTACT_PROPERTY: return u"a contact"_s;
    case ICAL_RELATEDTO_PROPERTY: return u"a parent task"_s;
    case ICAL_RESOURCES_PROPERTY: return u"resources"_s;
    case ICAL_X_PROPERTY: {
        const QByteArray name = QByteArray(icalproperty_get_x_name(p)).toUpper();
        if (name.startsWith("X-ZARN-") || name.startsWith("X-LIC-"))
            return QString();
        return u"%1 (which Zarn does not keep)"_s.arg(QString::fromUtf8(name));
    }
    default: {
        const char* name = icalproperty_get_property_name(p);
        return u"%1 (which Zarn does not keep)"_s.arg(QString::fromUtf8(name ? name : "a property"));
    }
    }
}

void componentLoss(icalcomponent_kind kind, int count, Losses& losses)
{
    switch (kind) {
    case ICAL_VEVENT_COMPONENT:
        losses.add(u"%1 event was not imported; the to-do list keeps tasks only"_s,
                   u"%1 events were not imported; the to-do list keeps tasks only"_s, count);
        break;
    case ICAL_VJOURNAL_COMPONENT:
        losses.add(u"%1 journal entry was not imported; the to-do list keeps tasks only"_s,
                   u"%1 journal entries were not imported; the to-do list keeps tasks only"_s, count);
        break;
    case ICAL_VFREEBUSY_COMPONENT:
        losses.add(u"%1 free/busy entry was not imported"_s, u"%1 free/busy entries were not imported"_s, count);
        break;
    default: break;
    }
}

// Zarn's exact priority, when the X-ZARN-PRIORITY written beside PRIORITY
// still agrees with it.
std::optional<double> zarnPriority(icalcomponent* todo)
{
    for (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(todo, ICAL_X_PROPERTY)) {
        if (QByteArray(icalproperty_get_x_name(p)).toUpper() != kZarnPriority)
            continue;
        const QByteArray text = QByteArray(icalproperty_get_x(p)).trimmed();
        bool ok = false;
        const double value = text.toDouble(&ok);
        if (!ok || !isStorablePriority(value) || priorityField(value) != text)
            return std::nullopt;
        icalproperty* standard = icalcomponent_get_first_property(todo, ICAL_PRIORITY_PROPERTY);
        if (standard && icalproperty_get_priority(standard) != icalPriority(value))
            return std::nullopt; // changed in another program: that wins
        return value;
    }
    return std::nullopt;
}

// The blanks and tabs that begin and end a text left out.
QString withoutOuterBlanks(const QString& text)
{
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return from == 0 && to == text.size() ? text : text.sliced(from, to - from);
}

// A TEXT value with its escapes undone as libical undoes them ("\n" a line
// break, "\," a comma, an unknown escape a blank, a backslash at the end
// nothing), but with the blanks that begin and end it kept: libical drops
// those, and a subject or text that begins or ends in blanks would not
// come back from a file as it was written.
QString unescapedText(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= value.size())
            break;
        switch (value[i]) {
        case 'n':
        case 'N': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case '\\':
        case ',':
        case ';':
        case '"': out += value[i]; break;
        default: out += ' ';
        }
    }
    return QString::fromUtf8(out);
}

// The value of the task's first `name` line (its own, not an alarm's) as
// the file holds it, blanks at its ends included, when it agrees with what
// libical read (`read`) but for those blanks; otherwise libical's value
// without them.
QString textOf(const std::vector<ContentLine>& lines, const TodoBlock& block, const char* name, const char* read)
{
    const QString libical = withoutOuterBlanks(QString::fromUtf8(read ? read : ""));
    if (!read || block.last <= block.first)
        return libical;
    int depth = 0;
    for (qsizetype i = block.first + 1; i < block.last; ++i) {
        const QByteArrayView text = lines[size_t(i)].text;
        if (startsWithName(text, "BEGIN")) {
            ++depth;
        } else if (startsWithName(text, "END")) {
            --depth;
        } else if (depth == 0 && startsWithName(text, name)) {
            const QString own = unescapedText(text.sliced(valueColon(text) + 1));
            return withoutOuterBlanks(own) == libical ? own : libical;
        }
    }
    return libical;
}

// The zone a TZID names when the calendar does not define it: a zone this
// system knows by that name, by the Windows name that Outlook writes ("W.
// Europe Standard Time", as CLDR maps it), or by the name that ends a
// prefixed TZID ("/mozilla.org/20050126_1/Europe/Berlin",
// "/freeassociation.sourceforge.net/Tzfile/Europe/Berlin"). Invalid when
// none fits. Each name is looked up once per file.
class ZoneNames
{
public:
    QTimeZone zone(const QByteArray& tzid)
    {
        const auto it = m_known.constFind(tzid);
        if (it != m_known.constEnd())
            return *it;
        const QTimeZone found = lookUp(tzid.trimmed());
        m_known.insert(tzid, found);
        return found;
    }

private:
    static QTimeZone lookUp(const QByteArray& name)
    {
        if (name.isEmpty())
            return QTimeZone();
        if (QTimeZone plain(name); plain.isValid())
            return plain;
        if (const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(name); !iana.isEmpty())
            if (QTimeZone windows(iana); windows.isValid())
                return windows;
        // The longest known name after a slash: "America/Argentina/Salta"
        // is tried before "Argentina/Salta".
        if (name.startsWith('/')) {
            for (qsizetype slash = 0; slash >= 0; slash = name.indexOf('/', slash + 1)) {
                const QByteArray rest = name.mid(slash + 1);
                if (QTimeZone suffix(rest); !rest.isEmpty() && suffix.isValid())
                    return suffix;
            }
        }
        return QTimeZone();
    }

    QHash<QByteArray, QTimeZone> m_known;
};

// A VTIMEZONE that says when its offsets apply: one without a STANDARD or
// DAYLIGHT block would read every time as UTC.
bool definesOffsets(icaltimezone* tz)
{
    icalcomponent* c = icaltimezone_get_component(tz);
    return c
           && (icalcomponent_get_first_component(c, ICAL_XSTANDARD_COMPONENT)
               || icalcomponent_get_first_component(c, ICAL_XDAYLIGHT_COMPONENT));
}

// An iCalendar time as a moment: UTC; in the zone its TZID names, as the
// calendar's own VTIMEZONE of that name defines it (the definition the
// writing program went by), else as this system knows the name; or, for a
// floating time or a TZID nothing defines, in `zone`.
QDateTime momentOf(icalproperty* p, const icaltimetype& t, const QTimeZone& zone, icalcomponent* calendar,
                   ZoneNames& names)
{
    const QDate date(t.year, t.month, t.day);
    const QTime time(t.hour, t.minute, t.second);
    const auto utcOf = [](const icaltimetype& u) {
        return QDateTime(QDate(u.year, u.month, u.day), QTime(u.hour, u.minute, u.second), QTimeZone::utc());
    };
    if (icaltime_is_utc(t))
        return QDateTime(date, time, QTimeZone::utc());
    if (icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER)) {
        const char* name = icalparameter_get_tzid(tzid);
        if (name && calendar) {
            if (icaltimezone* own = icalcomponent_get_timezone(calendar, name); own && definesOffsets(own)) {
                icaltimetype there = t;
                there.zone = own;
                const icaltimetype utc = icaltime_convert_to_zone(there, icaltimezone_get_utc_timezone());
                if (!icaltime_is_null_time(utc) && icaltime_is_valid_time(utc))
                    return utcOf(utc);
            }
        }
        if (const QTimeZone known = names.zone(QByteArray(name ? name : "")); known.isValid())
            return QDateTime(date, time, known);
    }
    if (t.zone)
        return utcOf(icaltime_convert_to_zone(t, icaltimezone_get_utc_timezone()));
    return QDateTime(date, time, zone);
}

// The task's due date and done state.
TaskFacts factsOf(icalcomponent* todo, const QTimeZone& zone, icalcomponent* calendar, ZoneNames& names)
{
    TaskFacts facts;
    if (icalproperty* p = icalcomponent_get_first_property(todo, ICAL_DUE_PROPERTY)) {
        const icaltimetype due = icalproperty_get_due(p);
        if (!icaltime_is_null_time(due) && icaltime_is_valid_time(due)) {
            if (due.is_date) {
                facts.dueDate = QDate(due.year, due.month, due.day);
            } else {
                const QDateTime local = momentOf(p, due, zone, calendar, names).toTimeZone(zone);
                facts.dueDate = local.date();
                facts.dueTime = QTime(local.time().hour(), local.time().minute());
            }
            if (!facts.dueDate.isValid())
                facts.dueTime = QTime();
        }
    }
    icalproperty* status = icalcomponent_get_first_property(todo, ICAL_STATUS_PROPERTY);
    icalproperty* completed = icalcomponent_get_first_property(todo, ICAL_COMPLETED_PROPERTY);
    facts.done = (status && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED) || completed;
    if (facts.done && completed) {
        const icaltimetype t = icalproperty_get_completed(completed);
        if (!icaltime_is_null_time(t) && icaltime_is_valid_time(t))
            facts.completed = momentOf(completed, t, zone, calendar, names).toUTC();
    }
    return facts;
}

icaltimetype icalTime(const QDate& date, const QTime& time, bool utc)
{
    icaltimetype t = icaltime_null_time();
    t.year = date.year();
    t.month = date.month();
    t.day = date.day();
    if (time.isValid()) {
        t.hour = time.hour();
        t.minute = time.minute();
        t.second = time.second();
    } else {
        t.is_date = 1;
    }
    if (utc)
        t.zone = icaltimezone_get_utc_timezone();
    return t;
}

// A due date as DUE holds it: a date alone as a DATE; a date and time,
// the wall-clock time of the user's zone, as the moment in UTC, so that a
// program in another zone shows the same moment.
icaltimetype dueTime(const TaskFacts& facts, const QTimeZone& zone)
{
    if (!facts.dueTime.isValid())
        return icalTime(facts.dueDate, QTime(), false);
    const QDateTime utc = QDateTime(facts.dueDate, facts.dueTime, zone).toUTC();
    return icalTime(utc.date(), utc.time(), true);
}

// The text without control characters other than tabs and line breaks:
// iCalendar text holds none, so what was read could not be written again.
QString withoutControls(const QString& text, bool& removed)
{
    auto isControl = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || u == 0x7F;
    };
    if (!std::any_of(text.cbegin(), text.cend(), isControl))
        return text;
    removed = true;
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (!isControl(c))
            out += c;
    return out;
}

} // namespace

int icalPriority(double p)
{
    if (!(p >= 0.5))
        return 0;
    if (p >= 9)
        return 9;
    return int(std::lround(p));
}

ParsedTasks parseICalTasks(QByteArrayView raw, const QTimeZone& zone)
{
    ParsedTasks result;
    if (QString problem = lazyLibraryProblem(LazyLibrary::ICalendar); !problem.isEmpty()) {
        result.error = std::move(problem);
        return result;
    }
    quietLibical();
    const QByteArray bytes = toUtf8File(raw);
    Lines unfolded;
    if (QString problem = unfold(bytes, unfolded); !problem.isEmpty()) {
        result.error = std::move(problem);
        return result;
    }
    const std::vector<ContentLine>& lines = unfolded.lines;
    if (QString problem = oversizedObject(lines); !problem.isEmpty()) {
        result.error = std::move(problem);
        return result;
    }
    std::vector<TodoBlock> blocks;
    std::vector<TodoBlock> zones;
    QHash<QByteArray, int> others;
    if (const QString problem = checkStructure(lines, blocks, zones, others); !problem.isEmpty()) {
        result.error = problem;
        return result;
    }
    // libical reads the tasks alone, a calendar of them per part with the
    // file's time zone definitions; a long list is read in two parts at
    // once where each thread has a heap of its own (libical allocates for
    // every property it reads).
    const size_t parts = blocks.size() >= 4000 && heapPerThread() ? 2 : 1;
    std::vector<QByteArray> texts(parts);
    for (size_t part = 0; part < parts; ++part) {
        const size_t from = blocks.size() * part / parts;
        const size_t to = blocks.size() * (part + 1) / parts;
        QByteArray& text = texts[part];
        text.reserve(bytes.size() / qsizetype(parts) + 64);
        text += "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
        for (const TodoBlock& z : zones) {
            for (qsizetype i = z.first; i <= z.last; ++i) {
                text += lines[size_t(i)].text;
                text += "\r\n";
            }
        }
        for (size_t b = from; b < to; ++b) {
            for (qsizetype i = blocks[b].first; i <= blocks[b].last; ++i) {
                text += lines[size_t(i)].text;
                text += "\r\n";
            }
        }
        text += "END:VCALENDAR\r\n";
    }
    std::vector<ComponentPtr> roots(parts);
    {
        std::vector<std::thread> helpers;
        for (size_t part = 1; part < parts; ++part)
            helpers.emplace_back([&, part] { roots[part].reset(icalparser_parse_string(texts[part].constData())); });
        roots[0].reset(icalparser_parse_string(texts[0].constData()));
        for (std::thread& t : helpers)
            t.join();
    }
    size_t todoIndex = 0;
    ZoneNames zoneNames;
    for (const ComponentPtr& root : roots) {
        if (!root) {
            result.error = u"The file could not be read as iCalendar."_s;
            return result;
        }
        for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VTODO_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VTODO_COMPONENT)) {
            const TodoBlock block = todoIndex < blocks.size() ? blocks[todoIndex] : TodoBlock{};
            ++todoIndex;
            if (icalproperty* e = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY)) {
                const char* why = icalproperty_get_xlicerror(e);
                result.tasks.clear();
                result.error = lineError(block.last > 0 ? badLine(lines, block) : 0,
                                         u"this line of a task cannot be read (%1)."_s.arg(QString::fromUtf8(why ? why : "")));
                return result;
            }
            IncomingTask task;
            task.line = block.begin;
            const char* uid = icalcomponent_get_uid(c);
            task.uid = QString::fromUtf8(uid ? uid : "");
            bool controls = false;
            task.subject = oneLine(withoutControls(textOf(lines, block, "SUMMARY", icalcomponent_get_summary(c)), controls));
            task.text = normalizeLineBreaks(
                withoutControls(textOf(lines, block, "DESCRIPTION", icalcomponent_get_description(c)), controls), u"\r\n"_s);
            // Blanks alone are no subject and no text, as libical, which
            // refuses a value of blanks alone, has it.
            if (withoutOuterBlanks(task.subject).isEmpty())
                task.subject.clear();
            if (withoutOuterBlanks(task.text).isEmpty())
                task.text.clear();
            if (const std::optional<double> exact = zarnPriority(c)) {
                task.priority = *exact;
            } else if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_PRIORITY_PROPERTY)) {
                task.priority = qBound(0, icalproperty_get_priority(p), 9);
            }
            task.facts = factsOf(c, zone, root.get(), zoneNames);
            QSet<QString> kinds;
            if (controls)
                kinds.insert(u"control characters, which iCalendar text cannot hold; they were left out"_s);
            for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
                 p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
                const QString loss = lossName(p);
                if (!loss.isEmpty())
                    kinds.insert(loss);
            }
            if (icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT))
                kinds.insert(u"an alarm"_s);
            QStringList sorted(kinds.cbegin(), kinds.cend());
            std::sort(sorted.begin(), sorted.end());
            for (const QString& kind : std::as_const(sorted))
                result.losses.addHad(u"task"_s, u"tasks"_s, kind.contains(u';') ? kind : kind + u"; it was not kept"_s);
            if (task.subject.isEmpty()) {
                // The first line of the text names a task without a summary.
                const qsizetype end = task.text.indexOf(u"\r\n"_s);
                task.subject = end < 0 ? task.text : task.text.left(end);
                if (withoutOuterBlanks(task.subject).isEmpty())
                    task.subject.clear();
            }
            if (task.subject.isEmpty()) {
                ++result.skipped;
                result.losses.add(u"%1 task had neither a summary nor a description; it was not imported"_s,
                                  u"%1 tasks had neither a summary nor a description; they were not imported"_s);
                continue;
            }
            result.tasks.append(std::move(task));
        }
    }
    QList<QByteArray> names = others.keys();
    std::sort(names.begin(), names.end());
    for (const QByteArray& name : std::as_const(names))
        componentLoss(icalcomponent_string_to_kind(name.constData()), others.value(name), result.losses);
    return result;
}

QString iCalendarLimitProblem(QByteArrayView raw)
{
    const QByteArray bytes = toUtf8File(raw);
    Lines unfolded;
    if (QString problem = unfold(bytes, unfolded); !problem.isEmpty())
        return problem;
    return oversizedObject(unfolded.lines);
}

QByteArray formatICalTasks(const QList<TodoTask>& tasks, const QDateTime& stamp, const QTimeZone& zone)
{
    quietLibical();
    QByteArray out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Zarn//Zarn 2.1//EN\r\n";
    out.reserve(tasks.size() * 300 + out.size());
    const QDateTime utc = stamp.toUTC();
    icaltimetype dtstamp = icaltime_null_time();
    dtstamp.year = utc.date().year();
    dtstamp.month = utc.date().month();
    dtstamp.day = utc.date().day();
    dtstamp.hour = utc.time().hour();
    dtstamp.minute = utc.time().minute();
    dtstamp.second = utc.time().second();
    dtstamp.zone = icaltimezone_get_utc_timezone();
    // A task without a UID of its own gets one that follows from its
    // subject (and how often that subject came before), so exporting the
    // same list twice gives the same UIDs.
    static const QUuid space = QUuid::fromString(u"{5b0e5a3c-8f6e-4d2b-9a51-2f7c3f1e7a10}"_s);
    std::vector<int> occurrence(size_t(tasks.size()));
    {
        QHash<QString, int> seen;
        for (qsizetype i = 0; i < tasks.size(); ++i)
            occurrence[size_t(i)] = seen[tasks.at(i).subject]++;
    }
    const auto formatRange = [&](qsizetype from, qsizetype to, QByteArray& text) {
        for (qsizetype i = from; i < to; ++i) {
            const TodoTask& t = tasks.at(i);
            const QByteArray uid =
                !t.uid.isEmpty() ? t.uid.toUtf8()
                                 : QUuid::createUuidV5(space, t.subject + u'\n' + QString::number(occurrence[size_t(i)]))
                                       .toString(QUuid::WithoutBraces)
                                       .toUtf8();
            ComponentPtr todo(icalcomponent_new_vtodo());
            icalcomponent_add_property(todo.get(), icalproperty_new_uid(uid.constData()));
            icalcomponent_add_property(todo.get(), icalproperty_new_dtstamp(dtstamp));
            // A value of blanks alone would make the file unreadable to
            // libical: such a subject or text is left out.
            if (!withoutOuterBlanks(t.subject).isEmpty())
                icalcomponent_add_property(todo.get(), icalproperty_new_summary(t.subject.toUtf8().constData()));
            if (!withoutOuterBlanks(t.text).isEmpty()) {
                const QString description = normalizeLineBreaks(t.text, u"\n"_s);
                icalcomponent_add_property(todo.get(), icalproperty_new_description(description.toUtf8().constData()));
            }
            icalcomponent_add_property(todo.get(), icalproperty_new_priority(icalPriority(t.priority)));
            icalproperty* exact = icalproperty_new_x(priorityField(t.priority).constData());
            icalproperty_set_x_name(exact, kZarnPriority);
            icalcomponent_add_property(todo.get(), exact);
            if (t.facts.hasDue())
                icalcomponent_add_property(todo.get(), icalproperty_new_due(dueTime(t.facts, zone)));
            if (t.facts.done) {
                icalcomponent_add_property(todo.get(), icalproperty_new_status(ICAL_STATUS_COMPLETED));
                if (t.facts.completed.isValid()) {
                    const QDateTime done = t.facts.completed.toUTC();
                    icalcomponent_add_property(todo.get(),
                                               icalproperty_new_completed(icalTime(done.date(), done.time(), true)));
                }
            }
            char* ical = icalcomponent_as_ical_string_r(todo.get());
            text += ical;
            icalmemory_free_buffer(ical);
        }
    };
    // libical writes the tasks of a long list in two halves at once, as it
    // reads them.
    if (tasks.size() < 4000 || !heapPerThread()) {
        formatRange(0, tasks.size(), out);
    } else {
        const qsizetype middle = tasks.size() / 2;
        QByteArray second;
        second.reserve((tasks.size() - middle) * 300);
        std::thread helper([&] { formatRange(middle, tasks.size(), second); });
        formatRange(0, middle, out);
        helper.join();
        out += second;
    }
    out += "END:VCALENDAR\r\n";
    return out;
}

} // namespace zarn
