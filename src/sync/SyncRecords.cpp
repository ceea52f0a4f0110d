#include "sync/SyncRecords.h"

#include "interop/ContactFields.h"
#include "interop/ICalTasks.h"
#include "interop/VCard.h"
#include "todo/ToDoBook.h"

#include <QCryptographicHash>
#include <QUuid>

#include <initializer_list>
#include <utility>
#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

QByteArray printOf(std::initializer_list<QString> fields)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& f : fields) {
        hash.addData(f.toUtf8());
        hash.addData(QByteArrayView("\x1f", 1));
    }
    return hash.result().left(12).toHex();
}

// ------------------------------------------------ content lines

// One logical line of a vCard or iCalendar object, and the bytes it was
// stored as (its folds and line end included), so a line left alone is
// written back exactly.
struct ContentLine
{
    QByteArray raw;
    QByteArray logical; // unfolded, without the line end
    QByteArray group;   // "item1" of "item1.TEL"
    QByteArray name;    // upper case
    QByteArray component; // the innermost component it stands in ("VCARD", "VTODO", "VALARM", ...)
    bool begin = false;
    bool end = false;
};

// The colon that ends a line's name and parameters.
qsizetype valueColon(QByteArrayView line)
{
    return contentValueColon(line);
}

QByteArray valueOf(const QByteArray& logical)
{
    const qsizetype colon = valueColon(logical);
    return colon < 0 ? QByteArray() : logical.mid(colon + 1);
}

// A value in quoted-printable (ENCODING=QUOTED-PRINTABLE), whose "=" at a
// line's end joins the next line, as the card reader takes it.
bool isQuotedPrintable(const QByteArray& logical)
{
    const qsizetype colon = valueColon(logical);
    if (colon < 0)
        return false;
    const QList<QByteArray> parts = logical.left(colon).split(';');
    for (qsizetype k = 1; k < parts.size(); ++k) {
        const qsizetype eq = parts.at(k).indexOf('=');
        if (eq > 0 && parts.at(k).left(eq).trimmed().toUpper() == "ENCODING")
            return parts.at(k).mid(eq + 1).trimmed().toUpper() == "QUOTED-PRINTABLE";
    }
    return false;
}

std::vector<ContentLine> contentLines(QByteArrayView bytes)
{
    std::vector<ContentLine> lines;
    QList<QByteArray> stack;
    const qsizetype n = bytes.size();
    // A byte order mark stays in the bytes, out of the first line's name.
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    QByteArray mark = bytes.first(i).toByteArray();
    while (i < n) {
        ContentLine line;
        line.raw = std::exchange(mark, QByteArray());
        // One physical line and every continuation after it: a line that
        // begins with a blank, or any line after a quoted-printable value's
        // soft break ("=" at the end).
        bool first = true;
        bool softBreak = false;
        while (i < n && (first || softBreak || bytes[i] == ' ' || bytes[i] == '\t')) {
            const bool joinedAsIs = softBreak;
            softBreak = false;
            qsizetype end = i;
            while (end < n && bytes[end] != '\r' && bytes[end] != '\n')
                ++end;
            const qsizetype skip = first || joinedAsIs ? 0 : 1;
            if (joinedAsIs)
                line.logical.chop(1); // the "=" of the soft break
            line.logical += bytes.sliced(i + skip, end - i - skip);
            qsizetype next = end;
            if (next < n && bytes[next] == '\r')
                ++next;
            if (next < n && bytes[next] == '\n')
                ++next;
            line.raw += bytes.sliced(i, next - i);
            i = next;
            first = false;
            if (line.logical.endsWith('='))
                softBreak = isQuotedPrintable(line.logical);
        }
        const qsizetype colon = valueColon(line.logical);
        QByteArray head = (colon < 0 ? line.logical : line.logical.left(colon));
        const qsizetype semi = head.indexOf(';');
        if (semi >= 0)
            head.truncate(semi);
        const qsizetype dot = head.indexOf('.');
        if (dot >= 0) {
            line.group = head.left(dot);
            head = head.mid(dot + 1);
        }
        line.name = head.trimmed().toUpper();
        if (colon >= 0 && line.name == "BEGIN") {
            const QByteArray what = line.logical.mid(colon + 1).trimmed().toUpper();
            stack.append(what);
            line.begin = true;
            line.component = what;
        } else if (colon >= 0 && line.name == "END") {
            line.end = true;
            line.component = stack.isEmpty() ? QByteArray() : stack.takeLast();
        } else {
            line.component = stack.isEmpty() ? QByteArray() : stack.last();
        }
        if (!line.logical.isEmpty() || !line.raw.trimmed().isEmpty())
            lines.push_back(std::move(line));
    }
    return lines;
}

// The first component named `component`: the index of its BEGIN line and
// of its END line (or the end of the lines), -1 when there is none. It
// ends at the first END of its own name, as readers end it.
std::pair<qsizetype, qsizetype> componentSpan(const std::vector<ContentLine>& lines, QByteArrayView component)
{
    for (size_t b = 0; b < lines.size(); ++b) {
        if (!lines[b].begin || lines[b].component != component)
            continue;
        for (size_t e = b + 1; e < lines.size(); ++e)
            if (lines[e].end && valueOf(lines[e].logical).trimmed().toUpper() == component)
                return {qsizetype(b), qsizetype(e)};
        return {qsizetype(b), qsizetype(lines.size())};
    }
    return {-1, -1};
}

// The first line named `name` directly inside the span. A card has no
// components inside it (a stray BEGIN in one is a line like any other); a
// task's alarms are passed over.
qsizetype findLine(const std::vector<ContentLine>& lines, std::pair<qsizetype, qsizetype> span, QByteArrayView name)
{
    if (span.first < 0)
        return -1;
    const bool flat = lines[size_t(span.first)].component == "VCARD";
    int depth = 0;
    for (qsizetype i = span.first + 1; i < span.second; ++i) {
        const ContentLine& l = lines[size_t(i)];
        if (flat) {
            if (l.name == name)
                return i;
            continue;
        }
        if (l.begin)
            ++depth;
        else if (l.end)
            depth = std::max(0, depth - 1);
        else if (depth == 0 && l.name == name)
            return i;
    }
    return -1;
}

QList<QByteArray> paramsOf(const QByteArray& logical);

// The line of a card's phones or e-mail addresses that the card reader
// keeps: the one the card prefers most (vCard 4's PREF=n, vCard 3's
// TYPE=pref, vCard 2.1's bare PREF), else the first with a value.
qsizetype preferredLine(const std::vector<ContentLine>& lines, std::pair<qsizetype, qsizetype> span, QByteArrayView name)
{
    if (span.first < 0)
        return -1;
    qsizetype best = -1;
    int bestRank = 102;
    for (qsizetype i = span.first + 1; i < span.second; ++i) {
        const ContentLine& l = lines[size_t(i)];
        if (l.name != name || valueOf(l.logical).trimmed().isEmpty())
            continue;
        int rank = 101;
        for (const QByteArray& param : paramsOf(l.logical)) {
            const qsizetype eq = param.indexOf('=');
            const QByteArray pn = (eq < 0 ? param : param.left(eq)).trimmed().toUpper();
            const QByteArray pv = eq < 0 ? QByteArray() : param.mid(eq + 1);
            if (eq < 0 && pn == "PREF") {
                rank = 1;
            } else if (pn == "TYPE") {
                for (const QByteArray& type : pv.split(','))
                    if (type.trimmed().toUpper() == "PREF" || type.trimmed().toUpper() == "\"PREF\"")
                        rank = 1;
            } else if (pn == "PREF") {
                bool number = false;
                const int pref = pv.trimmed().toInt(&number);
                if (number && pref >= 1 && pref < rank)
                    rank = pref;
            }
        }
        if (rank < bestRank) {
            best = i;
            bestRank = rank;
        }
    }
    return best >= 0 ? best : findLine(lines, span, name);
}

// A parameter list ";A=b;C=d" split into its parameters (quotes kept).
QList<QByteArray> paramsOf(const QByteArray& logical)
{
    const qsizetype colon = valueColon(logical);
    const QByteArray head = colon < 0 ? logical : logical.left(colon);
    QList<QByteArray> params;
    qsizetype start = -1;
    bool quoted = false;
    for (qsizetype i = 0; i <= head.size(); ++i) {
        const char c = i < head.size() ? head[i] : ';';
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            if (start >= 0 && i > start)
                params.append(head.mid(start, i - start));
            start = i + 1;
        }
    }
    return params;
}

QByteArray paramName(const QByteArray& param)
{
    const qsizetype eq = param.indexOf('=');
    return (eq < 0 ? param : param.left(eq)).trimmed().toUpper();
}

// A parameter name a reader takes: letters, digits and dashes.
bool isToken(const QByteArray& name)
{
    if (name.isEmpty())
        return false;
    for (const char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// The parts of a structured value, split at semicolons that are not escaped.
QList<QByteArray> structuredParts(const QByteArray& value)
{
    QList<QByteArray> parts;
    QByteArray part;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            part += c;
            part += value[++i];
        } else if (c == ';') {
            parts.append(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.append(part);
    return parts;
}

// A new line. A vCard 2.1 keeps the blank of a fold in the value, so its
// lines are written unfolded.
ContentLine madeLine(const QByteArray& logical, const QByteArray& component, bool fold = true)
{
    ContentLine l;
    l.logical = logical;
    l.raw = fold ? foldedContentLine(logical) : logical + "\r\n";
    QByteArray head = logical.left(std::max<qsizetype>(0, valueColon(logical)));
    const qsizetype semi = head.indexOf(';');
    if (semi >= 0)
        head.truncate(semi);
    const qsizetype dot = head.indexOf('.');
    if (dot >= 0) {
        l.group = head.left(dot);
        head = head.mid(dot + 1);
    }
    l.name = head.toUpper();
    l.component = component;
    return l;
}

// How one of Zarn's lines is merged into the copy.
struct Rule
{
    const char* name;
    bool keepParams = true;            // the copy's parameters stay (but those about the value's form)
    unsigned zarnParts = 0;            // a structured value: the parts Zarn holds, one bit each (others stay)
    const char* instead = nullptr;     // a line Zarn no longer writes becomes this value, not gone
};

// The first lines of `component` in a rendering, by name.
QHash<QByteArray, QByteArray> renderedLines(QByteArrayView rendering, QByteArrayView component)
{
    const std::vector<ContentLine> lines = contentLines(rendering);
    const auto span = componentSpan(lines, component);
    QHash<QByteArray, QByteArray> out;
    if (span.first < 0)
        return out;
    for (qsizetype i = span.first + 1; i < span.second; ++i) {
        const ContentLine& l = lines[size_t(i)];
        if (l.component == component && !l.begin && !l.end && !out.contains(l.name))
            out.insert(l.name, l.logical);
    }
    return out;
}

QByteArray joined(const std::vector<ContentLine>& lines)
{
    QByteArray out;
    for (const ContentLine& l : lines)
        out += l.raw;
    return out;
}

// The copy with every field that differs between `before` (what the copy
// held, rendered) and `after` (what it must hold, rendered) rewritten.
// `touched` lists lines to stamp with `stamp` when anything changed.
QByteArray mergeInto(QByteArrayView copy, QByteArrayView component, QByteArrayView before, QByteArrayView after,
                     const std::vector<Rule>& rules, std::initializer_list<const char*> touched,
                     const QByteArray& stamp)
{
    std::vector<ContentLine> lines = contentLines(copy);
    auto span = componentSpan(lines, component);
    if (span.first < 0)
        return copy.toByteArray();
    const QByteArray componentName = component.toByteArray();
    const qsizetype version = findLine(lines, span, "VERSION");
    const bool fold = version < 0 || valueOf(lines[size_t(version)].logical).trimmed() != "2.1";
    const QHash<QByteArray, QByteArray> old = renderedLines(before, component);
    const QHash<QByteArray, QByteArray> now = renderedLines(after, component);
    bool changed = false;
    for (const Rule& rule : rules) {
        const QByteArray name(rule.name);
        const QByteArray oldLine = old.value(name);
        const QByteArray newLine = now.value(name);
        if (oldLine == newLine)
            continue;
        changed = true;
        // Of several phones or e-mail addresses, the one the reader keeps.
        const qsizetype at = component == "VCARD" && (name == "TEL" || name == "EMAIL") ? preferredLine(lines, span, name)
                                                                                        : findLine(lines, span, name);
        if (newLine.isEmpty()) {
            if (at < 0)
                continue;
            if (rule.instead) {
                lines[size_t(at)] = madeLine(name + ':' + rule.instead, componentName, fold);
            } else {
                lines.erase(lines.begin() + at);
                --span.second;
            }
            continue;
        }
        if (at < 0) {
            lines.insert(lines.begin() + span.second, madeLine(newLine, componentName, fold));
            ++span.second;
            continue;
        }
        const ContentLine& was = lines[size_t(at)];
        QList<QByteArray> params;
        const QList<QByteArray> newParams = paramsOf(newLine);
        QSet<QByteArray> newNames;
        for (const QByteArray& p : newParams)
            newNames.insert(paramName(p));
        if (rule.keepParams) {
            for (const QByteArray& p : paramsOf(was.logical)) {
                const QByteArray pn = paramName(p);
                // The new value is plain UTF-8 text in the form it names;
                // a parameter no reader would take is not carried on.
                if (pn == "ENCODING" || pn == "CHARSET" || pn == "VALUE" || newNames.contains(pn) || !isToken(pn))
                    continue;
                params.append(p);
            }
        }
        params += newParams;
        QByteArray value = valueOf(newLine);
        if (rule.zarnParts != 0) {
            QList<QByteArray> parts = structuredParts(valueOf(was.logical));
            const QList<QByteArray> fresh = structuredParts(value);
            for (int index = 0; index < 16; ++index) {
                if (!(rule.zarnParts & (1u << index)))
                    continue;
                while (parts.size() <= index)
                    parts.append(QByteArray());
                parts[index] = index < fresh.size() ? fresh.at(index) : QByteArray();
            }
            value = parts.join(';');
        }
        QByteArray logical = was.group.isEmpty() ? name : was.group + '.' + name;
        for (const QByteArray& p : std::as_const(params))
            logical += ';' + p;
        logical += ':' + value;
        ContentLine made = madeLine(logical, componentName, fold);
        lines[size_t(at)] = std::move(made);
    }
    if (!changed)
        return copy.toByteArray();
    for (const char* t : touched) {
        const qsizetype at = findLine(lines, span, t);
        if (at >= 0)
            lines[size_t(at)] = madeLine(QByteArray(t) + ':' + stamp, componentName, fold);
    }
    return joined(lines);
}

// The UID of the object's first `component`; empty when it has none.
QString uidIn(QByteArrayView object, QByteArrayView component)
{
    const std::vector<ContentLine> lines = contentLines(object);
    const qsizetype at = findLine(lines, componentSpan(lines, component), "UID");
    return at < 0 ? QString() : QString::fromUtf8(valueOf(lines[size_t(at)].logical)).trimmed();
}

// The UID of the object's first `component`; a fresh one when it has none.
QString uidOf(QByteArrayView object, QByteArrayView component)
{
    const QString uid = uidIn(object, component);
    return uid.isEmpty() ? newUid() : uid;
}

// A card that stands for something else than one person or organisation:
// a group (KIND:group, or the older X-ADDRESSBOOKSERVER-KIND:group).
bool isGroupCard(QByteArrayView card)
{
    // Most cards say nothing of their kind: they are not read twice.
    static constexpr char kKind[] = "KIND";
    bool mentioned = false;
    for (qsizetype i = 0; i + 4 <= card.size() && !mentioned; ++i) {
        qsizetype k = 0;
        while (k < 4 && (card[i + k] & ~0x20) == kKind[k])
            ++k;
        mentioned = k == 4;
    }
    if (!mentioned)
        return false;
    const std::vector<ContentLine> lines = contentLines(card);
    for (const ContentLine& l : lines)
        if ((l.name == "KIND" || l.name == "X-ADDRESSBOOKSERVER-KIND") && l.component == "VCARD"
            && valueOf(l.logical).trimmed().toLower() == "group")
            return true;
    return false;
}

VCardVersion versionOf(QByteArrayView card)
{
    const std::vector<ContentLine> lines = contentLines(card);
    for (const ContentLine& l : lines)
        if (l.name == "VERSION")
            return valueOf(l.logical).trimmed() == "4.0" ? VCardVersion::V4 : VCardVersion::V3;
    return VCardVersion::V3;
}

TodoTask todoOf(const SyncTask& t)
{
    TodoTask out;
    out.subject = t.subject;
    out.text = t.text;
    out.priority = t.priority;
    out.facts = t.facts;
    return out;
}

QByteArray utcStamp(const QDateTime& when)
{
    return when.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s).toLatin1();
}

} // namespace

QByteArray contactPrint(const Contact& c)
{
    return printOf({c.firstName, c.lastName, c.street, c.city, c.state, c.zipCode, c.areaCode, c.phoneNum, c.email,
                    c.webSite});
}

QByteArray taskPrint(const SyncTask& t)
{
    return printOf({t.subject, t.text, QString::fromLatin1(priorityField(t.priority)), t.facts.dueKey(),
                    t.facts.done ? u"1"_s : u"0"_s});
}

bool sameSyncContact(const Contact& a, const Contact& b)
{
    return sameContact(a, b);
}

bool sameSyncTask(const SyncTask& a, const SyncTask& b)
{
    return taskPrint(a) == taskPrint(b);
}

std::optional<Contact> contactOfCard(QByteArrayView card)
{
    // One object holds one card; anything else (several cards, a card the
    // reader left out beside one it took) is not merged into, so it is
    // none of Zarn's records.
    const ParsedContacts parsed = parseVCards(card);
    if (!parsed.ok() || parsed.contacts.size() != 1 || parsed.skipped != 0 || isGroupCard(card))
        return std::nullopt;
    return parsed.contacts.first().contact;
}

QString cardUid(QByteArrayView card)
{
    return uidIn(card, "VCARD");
}

QString calendarUid(QByteArrayView calendar)
{
    return uidIn(calendar, "VTODO");
}

std::optional<SyncTask> taskOfCalendar(QByteArrayView calendar, const QTimeZone& zone)
{
    // Likewise one task: a task repeated with changed occurrences (several
    // VTODOs under one UID) stays the server's alone.
    const ParsedTasks parsed = parseICalTasks(calendar, zone);
    if (!parsed.ok() || parsed.tasks.size() != 1 || parsed.skipped != 0)
        return std::nullopt;
    const IncomingTask& t = parsed.tasks.first();
    return SyncTask{t.subject, t.text, t.priority, t.facts, {}};
}

QByteArray newCard(const Contact& contact, const QString& uid)
{
    return withUid(formatVCards({contact}, VCardVersion::V3), uid);
}

QByteArray newCalendar(const SyncTask& task, const QString& uid, const QDateTime& stamp, const QTimeZone& zone)
{
    return withUid(formatICalTasks({todoOf(task)}, stamp, zone), uid);
}

QByteArray mergeCard(QByteArrayView copy, const Contact& contact)
{
    const std::optional<Contact> held = contactOfCard(copy);
    if (!held)
        return copy.toByteArray();
    const VCardVersion version = versionOf(copy);
    static const std::vector<Rule> rules{
        {"FN"},
        {"N", true, 0b111},       // family, given, additional; not the title or suffix
        {"ADR", true, 0b111111},  // box, extension and street (Zarn's street holds all three), city, region, code; not the country
        {"TEL"},
        {"X-ZARN-AREA-CODE"},
        {"EMAIL"},
        {"URL"},
    };
    const QByteArray merged = mergeInto(copy, "VCARD", formatVCards({*held}, version), formatVCards({contact}, version),
                                        rules, {"REV"}, utcStamp(QDateTime::currentDateTimeUtc()));
    // A card that readers could take otherwise than the merge did (two
    // VERSION lines, say) gets the edit as a card of Zarn's own under the
    // same UID: the user's fields are never lost to the server's oddities.
    const std::optional<Contact> back = contactOfCard(merged);
    if (back && sameContact(*back, contact))
        return merged;
    return newCard(contact, uidOf(copy, "VCARD"));
}

QByteArray mergeCalendar(QByteArrayView copy, const SyncTask& task, const QDateTime& stamp, const QTimeZone& zone)
{
    const std::optional<SyncTask> held = taskOfCalendar(copy, zone);
    if (!held)
        return copy.toByteArray();
    static const std::vector<Rule> rules{
        {"SUMMARY"},
        {"DESCRIPTION"},
        {"PRIORITY"},
        {"X-ZARN-PRIORITY"},
        {"DUE", false},
        {"STATUS", true, 0, "NEEDS-ACTION"},
        {"COMPLETED", false},
    };
    // Both renderings write a due time the same way (in UTC), so a due
    // date the edit leaves alone leaves the copy's DUE line as it stands,
    // in whatever zone it was written.
    const QByteArray merged = mergeInto(copy, "VTODO", formatICalTasks({todoOf(*held)}, stamp, zone),
                                        formatICalTasks({todoOf(task)}, stamp, zone), rules,
                                        {"DTSTAMP", "LAST-MODIFIED"}, utcStamp(stamp));
    const std::optional<SyncTask> back = taskOfCalendar(merged, zone);
    if (back && sameSyncTask(*back, task))
        return merged;
    return newCalendar(task, uidOf(copy, "VTODO"), stamp, zone);
}

QByteArray withUid(QByteArrayView object, const QString& uid)
{
    std::vector<ContentLine> lines = contentLines(object);
    QByteArray component = "VCARD";
    auto span = componentSpan(lines, component);
    if (span.first < 0) {
        component = "VTODO";
        span = componentSpan(lines, component);
    }
    if (span.first < 0)
        return object.toByteArray();
    const QByteArray line = "UID:" + uid.toUtf8();
    const qsizetype at = findLine(lines, span, "UID");
    if (at >= 0) {
        lines[size_t(at)] = madeLine(line, component);
    } else {
        // After VERSION in a card, right after BEGIN in a task.
        const qsizetype version = findLine(lines, span, "VERSION");
        const qsizetype where = (version >= 0 ? version : span.first) + 1;
        lines.insert(lines.begin() + where, madeLine(line, component));
    }
    return joined(lines);
}

QString newUid()
{
    return u"zarn-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace zarn
