#pragma once

#include "interop/ImportReport.h"
#include "logbook/LogBookFile.h"
#include "memo/MemoBook.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace zarn {

// One memo read from a file, and the line it begins on.
struct IncomingMemo
{
    QString subject;
    QString text; // line breaks as Zarn stores them (CR LF)
    int line = 0;
};

struct [[nodiscard]] ParsedMemos
{
    QList<IncomingMemo> memos;
    Losses losses;
    int skipped = 0;
    QString error;
    bool ok() const { return error.isEmpty(); }
};

// All memos as one Markdown file (UTF-8, LF): a first line that marks the
// file as Zarn's, then a heading "# subject" per memo with its text under
// it, so that Markdown readers find one heading per memo. A text line
// that would read as a heading (in a block quote or a list item too), or
// as the "=" or "-" underline that makes the line above one, is escaped
// with a backslash, which Markdown shows as nothing; so are "#" that end a
// subject, which would close its heading.
QByteArray formatMemosMarkdown(const QList<MemoEntry>& memos);

// The log book as one Markdown file: a heading per entry with its date and
// time, the entry's text under it, oldest first.
QByteArray formatLogBookMarkdown(const QList<LogEntry>& entries);

// A plain-text or Markdown file as memos. A file that Zarn's memo export
// wrote gives back each memo exactly. Any other file is one memo: a
// Markdown file (`markdown` true) whose first line is a heading takes its
// subject from that heading; otherwise the subject is `fileName` without
// its extension and the whole file is the text.
ParsedMemos parseMemoFile(QByteArrayView bytes, const QString& fileName, bool markdown);

} // namespace zarn
