#include "interop/Markdown.h"

#include "interop/ContactFields.h"
#include "interop/TextCodec.h"

#include <QFileInfo>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

const QString kMemosMark = u"<!-- Zarn memos: one heading per memo -->"_s;

// Where a line that Markdown would read as a heading gets its escape: after
// up to three blanks, when backslashes and then "#" follow. -1 when the
// line needs none.
qsizetype headingEscapeAt(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && i < 3 && line[i] == u' ')
        ++i;
    qsizetype k = i;
    while (k < line.size() && line[k] == u'\\')
        ++k;
    return k < line.size() && line[k] == u'#' ? i : -1;
}

// One more backslash before a line that would read as a heading; lines
// that already start with backslashes before "#" get one more too, so the
// escape can always be undone exactly.
QString escapeText(const QString& text)
{
    const QStringList lines = normalizeLineBreaks(text, u"\n"_s).split(u'\n');
    QStringList out;
    out.reserve(lines.size());
    for (const QString& line : lines) {
        const qsizetype at = headingEscapeAt(line);
        out.append(at < 0 ? line : line.left(at) + u'\\' + line.mid(at));
    }
    return out.join(u'\n');
}

QString unescapeText(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        const qsizetype at = headingEscapeAt(line);
        if (at >= 0 && at < line.size() && line[at] == u'\\')
            line.remove(at, 1);
    }
    return lines.join(u'\n');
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
// hold in Zarn, is replaced; anything else (a pasted tab) is kept, so the
// export reads back exactly.
QString headingLine(const QString& subject)
{
    if (!subject.contains(u'\r') && !subject.contains(u'\n'))
        return subject;
    return oneLine(subject);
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
            memo.subject = line.mid(2);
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
