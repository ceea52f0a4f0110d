/*
 * Reads and writes the sync account as key=value lines in sync.set. Loading accepts any line end,
 * trims each line, key and value, and checks each value before using it. A failed address reads as
 * empty, a failed schedule as off, and a failed flag as the value it had so far. A later line of
 * the same key overrides an earlier one, except trust lines, which add up. Saving writes every
 * known key in a fixed order with CR LF ends and replaces the whole file.
 */
#include "sync/SyncAccount.h"

#include "store/RecordFile.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// The schedules a user can choose; anything else in the file means off.
bool isScheduleChoice(int minutes)
{
    // Both load and save turn any other number into 0, so an account never holds an unlisted
    // schedule.
    return minutes == 0 || minutes == 5 || minutes == 15 || minutes == 60;
}

// A value may not break its line: line ends are dropped from what is
// written, so a hand-edited or hostile value cannot add a setting.
QByteArray oneLine(const QString& value)
{
    // For example, a user name "Jo\r\nserver=x" is written as "Joserver=x" on the user line.
    QString cleaned = value;
    cleaned.remove(u'\r');
    cleaned.remove(u'\n');
    return cleaned.toUtf8();
}

bool readFlag(QByteArrayView value, bool fallback)
{
    // The match is exact after trimming, so "Yes" or "TRUE" gives the fallback.
    if (value == "1" || value == "yes" || value == "true")
        return true;
    if (value == "0" || value == "no" || value == "false")
        return false;
    return fallback;
}

// A server or collection address as stored: only an absolute http(s)
// address counts; anything else is dropped as damaged.
QUrl readAddress(QByteArrayView value)
{
    // Strict parsing makes a malformed value an invalid URL, which reads as empty.
    const QUrl url(QString::fromUtf8(value), QUrl::StrictMode);
    // For example, "/dav/" (relative) and "mailto:a@b" (no host) both read as an empty URL.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return {};
    return url;
}

bool isFingerprint(QByteArrayView value)
{
    // 64 hex digits are 32 bytes. Only lowercase digits pass, so the caller lowers the value
    // first.
    if (value.size() != 64)
        return false;
    for (const char c : value)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

QString syncAccountPath(const QString& userFolder)
{
    return QDir(userFolder).filePath(u"sync.set"_s);
}

SyncAccount loadSyncAccount(const QString& userFolder, QString* problem)
{
    SyncAccount account;
    QByteArray bytes;
    const ReadResult read = readFileBytes(syncAccountPath(userFolder), bytes);
    if (problem)
        *problem = read.error;
    // A missing file, or one that could not be read, gives the default account. In both cases
    // problem has already been set from read.error.
    if (!read.ok() || read.missing)
        return account;
    // Any of the line ends the store accepts.
    bytes.replace("\r\n", "\n");
    // CR LF is replaced before lone CR, so each CR LF becomes one line end rather than two.
    bytes.replace('\r', '\n');
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype eq = line.indexOf('=');
        // eq <= 0 skips lines with no '=' (eq is -1) and lines with an empty key such as "=x".
        // Only the first '=' splits, so a value may itself contain '='.
        if (line.isEmpty() || eq <= 0)
            continue;
        const QByteArray key = line.left(eq).trimmed();
        const QByteArrayView value = QByteArrayView(line).sliced(eq + 1).trimmed();
        if (key == "server") {
            account.server = readAddress(value);
        } else if (key == "user") {
            account.userName = QString::fromUtf8(value);
        } else if (key == "addressbook") {
            account.addressBook = readAddress(value);
        } else if (key == "tasklist") {
            account.taskList = readAddress(value);
        } else if (key == "onsignin") {
            // The fallback is the value so far, so an unreadable flag keeps the default true or an
            // earlier line's value.
            account.onSignIn = readFlag(value, account.onSignIn);
        } else if (key == "every") {
            bool number = false;
            const int minutes = value.toByteArray().toInt(&number);
            // For example, "every=15" gives 15, while "every=10" or "every=x" gives 0 (off).
            account.everyMinutes = number && isScheduleChoice(minutes) ? minutes : 0;
        } else if (key == "trust") {
            // "AB:CD:…" becomes "abcd…". Each valid trust line adds a fingerprint, and duplicates
            // are kept once.
            const QByteArray fingerprint = value.toByteArray().toLower().replace(":", "");
            if (isFingerprint(fingerprint) &&
                !account.trustedFingerprints.contains(QString::fromLatin1(fingerprint)))
                account.trustedFingerprints.append(QString::fromLatin1(fingerprint));
        }
        // Any other key belongs to a later version: left alone.
    }
    return account;
}

Status saveSyncAccount(const QString& userFolder, const SyncAccount& account)
{
    QByteArray content;
    const auto put = [&content](const char* key, const QByteArray& value) {
        content += key;
        content += '=';
        content += value;
        content += "\r\n";
    };
    // An empty URL is written as an empty value, which readAddress reads back as an empty URL.
    put("server", oneLine(account.server.toString(QUrl::FullyEncoded)));
    put("user", oneLine(account.userName));
    put("addressbook", oneLine(account.addressBook.toString(QUrl::FullyEncoded)));
    put("tasklist", oneLine(account.taskList.toString(QUrl::FullyEncoded)));
    put("onsignin", account.onSignIn ? "1" : "0");
    put("every",
        QByteArray::number(isScheduleChoice(account.everyMinutes) ? account.everyMinutes : 0));
    for (const QString& fingerprint : account.trustedFingerprints)
        put("trust", oneLine(fingerprint.toLower().remove(u':')));
    // Only the keys above are written, so any key that loading skipped is not kept in the new
    // file.
    return overwriteFile(syncAccountPath(userFolder), content);
}

} // namespace zarn
