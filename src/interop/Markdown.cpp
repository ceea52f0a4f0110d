#include "interop/Markdown.h"

#include "interop/ContactFields.h"
#include "interop/TextCodec.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

const QString kMemosMark = u"<!-- Zarn memos: one heading per memo -->"_s;

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// Past the blanks that indent a line's content from `i`: up to three
// spaces (four make code), or any blanks in a list, whose items indent
// their lines further.
qsizetype pastIndent(QStringView line, qsizetype i, bool inList)
{
    qsizetype spaces = 0;
    while (i < line.size() && (inList ? isBlank(line[i]) : line[i] == u' ' && spaces < 3)) {
        ++i;
        ++spaces;
    }
    return i;
}

// Past a block quote's marker (">" after up to three spaces, and a blank
// after it) from `i`; `i` when none stands there.
qsizetype pastQuote(QStringView line, qsizetype i)
{
    const qsizetype k = pastIndent(line, i, false);
    if (k >= line.size() || line[k] != u'>')
        return i;
    return k + 1 < line.size() && isBlank(line[k + 1]) ? k + 2 : k + 1;
}

// Past a list item's marker ("-", "+", "*", or up to nine digits and "."
// or ")", after up to three spaces, then blanks) from `i`; `i` when none
// stands there.
qsizetype pastListMarker(QStringView line, qsizetype i)
{
    qsizetype k = pastIndent(line, i, false);
    if (k < line.size() && (line[k] == u'-' || line[k] == u'+' || line[k] == u'*')) {
        ++k;
    } else {
        const qsizetype digits = k;
        while (k < line.size() && k - digits < 9 && line[k].isDigit() && line[k].unicode() < 128)
            ++k;
        if (k == digits || k >= line.size() || (line[k] != u'.' && line[k] != u')'))
            return i;
        ++k;
    }
    if (k >= line.size() || !isBlank(line[k]))
        return i;
    while (k < line.size() && isBlank(line[k]))
        ++k;
    return k;
}

// Past every block quote marker from `i`.
qsizetype pastQuotes(QStringView line, qsizetype i)
{
    for (qsizetype k = pastQuote(line, i); k != i; k = pastQuote(line, i))
        i = k;
    return i;
}

// Whether the line begins a list item, in a block quote or not.
bool isListLine(QStringView line)
{
    const qsizetype i = pastQuotes(line, 0);
    return pastListMarker(line, i) != i;
}

// Whether from `i`, past backslashes, the line is a run of "=" or of "-"
// and blanks alone: what underlines the line above it as a heading.
bool isUnderline(QStringView line, qsizetype i)
{
    while (i < line.size() && line[i] == u'\\')
        ++i;
    if (i >= line.size() || (line[i] != u'=' && line[i] != u'-'))
        return false;
    const QChar run = line[i];
    while (i < line.size() && line[i] == run)
        ++i;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    return i == line.size();
}

// Where a line that Markdown would read as a heading, or as the underline
// that makes the line above one, gets its escape: before a run of "=" or
// "-" alone (in a block quote or not), or before a "#" (also in a list
// item), past the blanks that indent it and before the backslashes that
// stand there already. -1 when the line needs none. `inList`: a line
// above began a list item.
qsizetype headingEscapeAt(QStringView line, bool inList)
{
    qsizetype i = pastQuotes(line, 0);
    const qsizetype underline = pastIndent(line, i, inList);
    if (isUnderline(line, underline))
        return underline;
    for (qsizetype k = pastListMarker(line, i); k != i; k = pastListMarker(line, i))
        i = pastQuotes(line, k);
    const qsizetype at = pastIndent(line, i, inList);
    qsizetype k = at;
    while (k < line.size() && line[k] == u'\\')
        ++k;
    return k < line.size() && line[k] == u'#' ? at : -1;
}

// One more backslash before a line that would read as a heading; lines
// that already hold backslashes there get one more too, so the escape can
// always be undone exactly.
QString escapeText(const QString& text)
{
    const QStringList lines = normalizeLineBreaks(text, u"\n"_s).split(u'\n');
    QStringList out;
    out.reserve(lines.size());
    bool inList = false;
    for (const QString& line : lines) {
        const qsizetype at = headingEscapeAt(line, inList);
        out.append(at < 0 ? line : line.left(at) + u'\\' + line.mid(at));
        inList = inList || isListLine(line);
    }
    return out.join(u'\n');
}

QString unescapeText(const QString& text)
{
    QStringList lines = text.split(u'\n');
    bool inList = false;
    for (QString& line : lines) {
        const qsizetype at = headingEscapeAt(line, inList);
        if (at >= 0 && at < line.size() && line[at] == u'\\')
            line.remove(at, 1);
        inList = inList || isListLine(line);
    }
    return lines.join(u'\n');
}

// Where a subject gets the backslash that keeps the "#" that end it from
// closing its heading (Markdown drops a run of "#" after a blank at a
// heading's end): before them and the backslashes before them, when a
// blank or nothing comes before those. -1 when it needs none.
qsizetype closingEscapeAt(QStringView subject)
{
    qsizetype end = subject.size();
    while (end > 0 && isBlank(subject[end - 1]))
        --end;
    qsizetype hashes = end;
    while (hashes > 0 && subject[hashes - 1] == u'#')
        --hashes;
    if (hashes == end)
        return -1;
    qsizetype at = hashes;
    while (at > 0 && subject[at - 1] == u'\\')
        --at;
    return at == 0 || isBlank(subject[at - 1]) ? at : -1;
}

// The subject of a heading line ("## Title ##" gives "Title"), or the empty
// text when the line is no heading.
QString headingText(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line[i] == u' ')
        ++i;
    qsizetype hashes = 0;
    while (i + hashes < line.size() && line[i + hashes] == u'#')
        ++hashes;
    if (hashes < 1 || hashes > 6)
        return QString();
    QString rest = line.mid(i + hashes);
    if (!rest.isEmpty() && !rest.front().isSpace())
        return QString();
    rest = rest.trimmed();
    // An optional closing run of "#", after a blank.
    qsizetype end = rest.size();
    while (end > 0 && rest[end - 1] == u'#')
        --end;
    if (end < rest.size() && (end == 0 || rest[end - 1].isSpace()))
        rest = rest.left(end).trimmed();
    return rest;
}

QString storedText(const QString& text)
{
    return normalizeLineBreaks(text, u"\r\n"_s);
}

void checkStorable(ParsedMemos& parsed)
{
    QList<IncomingMemo> kept;
    kept.reserve(parsed.memos.size());
    for (IncomingMemo& m : parsed.memos) {
        if (MemoBook::holdsForbiddenSequence(m.subject) || MemoBook::holdsForbiddenSequence(m.text)) {
            ++parsed.skipped;
            parsed.losses.add(u"%1 memo held a double quote followed by a comma, which a memo cannot hold; it was not imported"_s,
                              u"%1 memos held a double quote followed by a comma, which a memo cannot hold; they were not imported"_s);
            continue;
        }
        kept.append(std::move(m));
    }
    parsed.memos = std::move(kept);
}

// A subject as its heading line: only a line break, which a subject cannot
// hold in Zarn, is replaced, and "#" at its end escaped; anything else (a
// pasted tab) is kept, so the export reads back exactly.
QString headingLine(const QString& subject)
{
    QString line = subject.contains(u'\r') || subject.contains(u'\n') ? oneLine(subject) : subject;
    if (const qsizetype at = closingEscapeAt(line); at >= 0)
        line.insert(at, u'\\');
    return line;
}

QString subjectOfHeading(QString line)
{
    if (const qsizetype at = closingEscapeAt(line); at >= 0 && line.at(at) == u'\\')
        line.remove(at, 1);
    return line;
}

} // namespace

QByteArray formatMemosMarkdown(const QList<MemoEntry>& memos)
{
    QString out = kMemosMark + u"\n\n"_s;
    for (const MemoEntry& m : memos)
        out += u"# "_s + headingLine(m.subject) + u"\n\n"_s + escapeText(m.text) + u"\n\n"_s;
    return out.toUtf8();
}

QByteArray formatLogBookMarkdown(const QList<LogEntry>& entries)
{
    QString out = u"# Log book\n\n"_s;
    for (const LogEntry& e : entries)
        out += u"## "_s + e.title + u"\n\n"_s + escapeText(e.text) + u"\n\n"_s;
    return out.toUtf8();
}

ParsedMemos parseMemoFile(QByteArrayView bytes, const QString& fileName, bool markdown)
{
    ParsedMemos parsed;
    const QString text = normalizeLineBreaks(decodeFile(bytes), u"\n"_s);
    if (text.startsWith(kMemosMark + u'\n') || text == kMemosMark) {
        // Zarn's own export: "# subject", a blank line, the text, a blank line.
        QStringList lines = text.split(u'\n');
        if (lines.size() > 1 && lines.last().isEmpty())
            lines.removeLast(); // after the file's last line end
        qsizetype i = 1;
        while (i < lines.size()) {
            const QString& line = lines.at(i);
            if (!line.startsWith(u"# "_s)) {
                if (!line.isEmpty()) {
                    parsed.error = u"Line %1: text before the first memo's heading (\"# subject\")."_s.arg(i + 1);
                    parsed.memos.clear();
                    return parsed;
                }
                ++i;
                continue;
            }
            IncomingMemo memo;
            memo.subject = subjectOfHeading(line.mid(2));
            memo.line = int(i + 1);
            qsizetype end = i + 1;
            while (end < lines.size() && !lines.at(end).startsWith(u"# "_s))
                ++end;
            // The lines between the heading and the next one: a blank line,
            // the text, a blank line.
            QStringList body = lines.mid(i + 1, end - i - 1);
            if (!body.isEmpty() && body.first().isEmpty())
                body.removeFirst();
            QString t = body.join(u'\n');
            if (t.endsWith(u"\n"_s))
                t.chop(1);
            memo.text = storedText(unescapeText(t));
            if (memo.subject.isEmpty()) {
                parsed.error = u"Line %1: a memo's heading has no subject."_s.arg(memo.line);
                parsed.memos.clear();
                return parsed;
            }
            parsed.memos.append(std::move(memo));
            i = end;
        }
        checkStorable(parsed);
        return parsed;
    }

    IncomingMemo memo;
    memo.line = 1;
    QString body = text;
    if (markdown) {
        // The first line that is not blank, when it is a heading.
        const QStringList lines = text.split(u'\n');
        qsizetype i = 0;
        while (i < lines.size() && lines.at(i).trimmed().isEmpty())
            ++i;
        const QString heading = i < lines.size() ? headingText(lines.at(i)) : QString();
        if (!heading.isEmpty()) {
            memo.subject = heading;
            memo.line = int(i + 1);
            qsizetype from = i + 1;
            if (from < lines.size() && lines.at(from).trimmed().isEmpty())
                ++from;
            body = lines.mid(from).join(u'\n');
        }
    }
    if (memo.subject.isEmpty())
        memo.subject = QFileInfo(fileName).completeBaseName();
    memo.subject = oneLine(memo.subject);
    if (body.endsWith(u'\n'))
        body.chop(1);
    memo.text = storedText(body);
    if (memo.subject.isEmpty()) {
        parsed.error = u"The file \"%1\" gives no subject for its memo: it has no heading and no name."_s.arg(fileName);
        return parsed;
    }
    parsed.memos.append(std::move(memo));
    checkStorable(parsed);
    return parsed;
}

} // namespace zarn
