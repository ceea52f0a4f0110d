/*
 * Reads and writes the settings file: a first line of three flag digits with an optional
 * idle-minutes field, then kept choices, one record of three quoted fields per line, newest first.
 * Each writer builds the whole file and hands it to overwriteFile. saveSettingsFile puts a new
 * flags line above the choices already stored, and saveKeptChoice keeps the stored flags line and
 * edits the choice list. Readers go through readFileBytes, capped at kMaxOneLineFile.
 */
#include "store/Settings.h"

#include "store/FileAccess.h"
#include "store/RecordFile.h"

namespace zarn {

QByteArray settingsText(const SettingsFlags& flags)
{
    // Starts as "000" and sets each position, so the result always holds exactly three digits
    // before any comma; animation and delConf on with 15 idle minutes gives "101,15".
    QByteArray text(3, '0');
    text[0] = flags.animation ? '1' : '0';
    text[1] = flags.sound ? '1' : '0';
    text[2] = flags.delConf ? '1' : '0';
    if (flags.idleMinutes > 0)
        text += ',' + QByteArray::number(flags.idleMinutes);
    return text;
}

int idleMinutesOf(QByteArrayView line)
{
    // Only the first line counts; trimmed() below also drops a trailing carriage return, so
    // "101,15\r\n" yields 15.
    const qsizetype end = line.indexOf('\n');
    if (end >= 0)
        line = line.first(end);
    const qsizetype comma = line.indexOf(',');
    if (comma < 0)
        return 0;
    bool ok = false;
    const int minutes = line.sliced(comma + 1).trimmed().toInt(&ok);
    if (!ok)
        return 0;
    // A number outside the choices, such as 7, reads as off, not as a custom time.
    for (const int choice : kIdleMinuteChoices)
        if (minutes == choice)
            return minutes;
    return 0;
}

void applySettingsField(QByteArrayView field, SettingsFlags& flags)
{
    bool* targets[3] = {&flags.animation, &flags.sound, &flags.delConf};
    for (int i = 0; i < 3; ++i) {
        // A position past the field's end reads as '0' and a non-digit as 0, both clearing the
        // flag; digits 2 to 9 match neither branch and leave the flag as it was. "1x" sets
        // animation and clears sound and delConf.
        const char c = i < field.size() ? field[i] : '0';
        const int digit = (c >= '0' && c <= '9') ? c - '0' : 0;
        if (digit == 1)
            *targets[i] = true;
        else if (digit == 0)
            *targets[i] = false;
    }
}

namespace {

bool fitsAField(QByteArrayView text)
{
    return !text.contains('"') && !text.contains('\r') && !text.contains('\n');
}

QByteArray choicesText(const QList<KeptChoice>& choices)
{
    QByteArray out;
    for (const KeptChoice& c : choices)
        out += formatRecord({Field::quotedText(c.kind), Field::quotedText(c.key), Field::quotedText(c.value)});
    return out;
}

// The choices kept in `path`; none when it is missing or cannot be read.
QList<KeptChoice> readKeptChoices(const QString& path)
{
    QByteArray data;
    if (const ReadResult read = readFileBytes(path, data, kMaxOneLineFile); !read.ok() || read.missing)
        return {};
    return keptChoicesOf(data);
}

} // namespace

Status saveSettingsFile(const QString& path, const SettingsFlags& flags)
{
    // The choices are read back from the same file before it is replaced; when that read fails
    // they come back empty and the rewrite holds the flags line alone.
    return overwriteFile(path, settingsText(flags) + "\r\n" + choicesText(readKeptChoices(path)));
}

QList<KeptChoice> keptChoicesOf(QByteArrayView configBytes)
{
    QList<KeptChoice> out;
    qsizetype at = configBytes.indexOf('\n');
    // The first line is the flags line and is skipped. The loop stops when no break follows the
    // last line or the break is the last byte, so a trailing "\r\n" adds no empty record.
    while (at >= 0 && at + 1 < configBytes.size()) {
        const qsizetype start = at + 1;
        at = configBytes.indexOf('\n', start);
        QByteArrayView line = configBytes.sliced(start, (at < 0 ? configBytes.size() : at) - start);
        if (line.endsWith('\r'))
            line.chop(1);
        Record record;
        if (parseRecord(line, 3, record))
            out.append({record.at(0).text, record.at(1).text, record.at(2).text});
    }
    return out;
}

std::optional<QByteArray> readKeptChoice(const QString& path, const QByteArray& kind, const QByteArray& key)
{
    for (const KeptChoice& c : readKeptChoices(path))
        if (c.kind == kind && c.key == key)
            return c.value;
    return std::nullopt;
}

Status saveKeptChoice(const QString& path, const QString& fallbackPath, const KeptChoice& choice)
{
    if (!fitsAField(choice.kind) || !fitsAField(choice.key) || !fitsAField(choice.value) || choice.kind.isEmpty()
        || choice.value.size() > kMaxKeptChoiceBytes)
        return Status::failure(QStringLiteral("This choice cannot be kept in your settings."));
    QByteArray data;
    const ReadResult read = readFileBytes(path, data, kMaxOneLineFile);
    // A read error returns before anything is written, so a file that cannot be read is never
    // replaced by one without its choices.
    if (!read.ok())
        return Status::failure(read.error);
    QByteArray flagsLine;
    QList<KeptChoice> choices;
    if (read.missing) {
        SettingsFlags flags;
        (void)readSettingsFile(fallbackPath, fallbackPath, flags);
        flagsLine = settingsText(flags) + "\r\n";
    } else {
        const qsizetype end = data.indexOf('\n');
        // The stored first line is kept byte for byte, with its own line ending; a file without
        // any line break gains "\r\n" so the choices begin on a new line.
        flagsLine = end < 0 ? data + "\r\n" : data.left(end + 1);
        choices = keptChoicesOf(data);
    }
    choices.removeIf([&](const KeptChoice& c) { return c.kind == choice.kind && c.key == choice.key; });
    if (!choice.value.isEmpty())
        choices.prepend(choice);
    while (choices.size() > kMaxKeptChoices)
        choices.removeLast();
    return overwriteFile(path, flagsLine + choicesText(choices));
}

bool readSettingsFile(const QString& path, const QString& fallbackPath, SettingsFlags& flags)
{
    for (const QString& p : {path, fallbackPath}) {
        QByteArray data;
        // The first file that yields a field wins, and the idle minutes come from that same file's
        // bytes. A file whose first line is blank yields no field and falls through to the
        // template.
        if (auto field = readFirstField(p, &data)) {
            applySettingsField(*field, flags);
            flags.idleMinutes = idleMinutesOf(data);
            return true;
        }
    }
    return false;
}

std::optional<QByteArray> readFirstField(const QString& path, QByteArray* plain)
{
    // Read as every record file is: a sealed "title.dat" opens with its
    // folder's key, and reads as missing without it. A file of one short
    // line that is very long is damage, not read.
    QByteArray data;
    if (const ReadResult read = readFileBytes(path, data, kMaxOneLineFile); !read.ok() || read.missing)
        return std::nullopt;
    if (plain)
        *plain = data;
    // One field of the first line: a quoted text, or the text up to a
    // comma or the line end without surrounding blanks.
    qsizetype end = data.indexOf('\n');
    QByteArrayView line(data.constData(), end < 0 ? data.size() : end);
    if (line.endsWith('\r'))
        line.chop(1);
    line = line.trimmed();
    if (line.isEmpty())
        return std::nullopt;
    // A quoted field ends at the next double quote and the rest of the line is ignored, so "My
    // title",x gives My title.
    if (line.startsWith('"')) {
        const qsizetype close = line.indexOf('"', 1);
        if (close < 0)
            return std::nullopt; // cut short
        return line.sliced(1, close - 1).toByteArray();
    }
    const qsizetype comma = line.indexOf(',');
    return (comma < 0 ? line : line.first(comma)).trimmed().toByteArray();
}

Status writeSingleField(const QString& path, const QByteArray& storedField)
{
    return overwriteFile(path, formatRecord({Field::quotedText(storedField)}));
}

} // namespace zarn
