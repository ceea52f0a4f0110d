#include "sync/SyncState.h"

#include "store/RecordFile.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

// The file: a first line "ZARNSYNC 1", then for each collection a line
//     C <contacts|tasks> <url> <token> [<ctag>]
// followed by one line per object
//     I <href> <etag> <print> <key> <copy> <uid> <suffix>
// every value base64 (so nothing a server sends can break a line), "-"
// for an empty one. Lines end CR LF. A file of the first version ("ZARNSYNC
// 1") lacks the last two values; its objects' UIDs are read from their
// copies by the sync.

namespace {

constexpr QByteArrayView kHead = "ZARNSYNC 2";
constexpr QByteArrayView kFirstHead = "ZARNSYNC 1";

// "-" can stand for empty because base64 output is never "-", so enc and dec round-trip: enc("ab")
// gives "YWI=" and enc("") gives "-".
QByteArray enc(const QByteArray& v)
{
    return v.isEmpty() ? QByteArray("-") : v.toBase64();
}

bool dec(QByteArrayView v, QByteArray& out)
{
    if (v == "-") {
        out.clear();
        return true;
    }
    // Strict decoding turns stray characters into a damaged line rather than silently dropped
    // bytes.
    auto r = QByteArray::fromBase64Encoding(v.toByteArray(), QByteArray::AbortOnBase64DecodingErrors);
    if (!r)
        return false;
    out = std::move(*r);
    return true;
}

void writeCollection(QByteArray& out, const char* name, const CollectionState& c)
{
    // A collection without a URL is left out of the file, together with all its items.
    if (c.url.isEmpty())
        return;
    out += "C ";
    out += name;
    out += ' ' + enc(c.url.toString(QUrl::FullyEncoded).toUtf8()) + ' ' + enc(c.token) + ' ' + enc(c.ctag) + "\r\n";
    for (auto it = c.items.cbegin(); it != c.items.cend(); ++it) {
        const SyncedItem& i = it.value();
        out += "I " + enc(it.key().toUtf8()) + ' ' + enc(i.etag) + ' ' + enc(i.print) + ' ' + enc(i.key.toUtf8())
               + ' ' + enc(i.copy) + ' ' + enc(i.uid.toUtf8()) + ' ' + enc(i.suffix.toUtf8()) + "\r\n";
    }
}

} // namespace

QString syncStatePath(const QString& userFolder)
{
    return QDir(userFolder).filePath(u"syncstate.dat"_s);
}

Status loadSyncState(const QString& path, SyncState& state)
{
    // Starting from an empty state means a missing or empty file, and every failure, leaves
    // nothing from an earlier load behind.
    state = SyncState();
    QByteArray bytes;
    const ReadResult read = readFileBytes(path, bytes);
    if (read.missing)
        return Status::success();
    if (!read.ok())
        return Status::failure(read.error);
    if (bytes.isEmpty())
        return Status::success();
    CollectionState* current = nullptr;
    const auto damaged = [&](int line) {
        state = SyncState();
        return Status::failure(u"The sync bookkeeping (%1) is damaged at line %2."_s.arg(path).arg(line));
    };
    int number = 0;
    // Eight parts are "I" and seven values; the first-version header lowers this to six, so those
    // items keep an empty uid and suffix.
    qsizetype itemParts = 8;
    for (QByteArrayView line : QByteArrayView(bytes).toByteArray().split('\n')) {
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        if (number == 1) {
            if (line == kFirstHead)
                itemParts = 6;
            else if (line != kHead)
                return damaged(number);
            continue;
        }
        const QList<QByteArray> parts = line.toByteArray().split(' ');
        // A C line with only four parts has no ctag, which then stays empty.
        if (parts.first() == "C" && (parts.size() == 4 || parts.size() == 5)) {
            // An unknown collection name leaves current null, which the check below reports as
            // damage.
            current = parts.at(1) == "contacts" ? &state.contacts : parts.at(1) == "tasks" ? &state.tasks : nullptr;
            QByteArray url;
            if (!current || !dec(parts.at(2), url) || !dec(parts.at(3), current->token)
                || (parts.size() == 5 && !dec(parts.at(4), current->ctag)))
                return damaged(number);
            current->url = QUrl::fromEncoded(url);
        } else if (parts.first() == "I" && parts.size() == itemParts && current) {
            QByteArray href, key, uid, suffix;
            SyncedItem item;
            if (!dec(parts.at(1), href) || !dec(parts.at(2), item.etag) || !dec(parts.at(3), item.print)
                || !dec(parts.at(4), key) || !dec(parts.at(5), item.copy)
                || (itemParts == 8 && (!dec(parts.at(6), uid) || !dec(parts.at(7), suffix))))
                return damaged(number);
            item.key = QString::fromUtf8(key);
            item.uid = QString::fromUtf8(uid);
            item.suffix = QString::fromUtf8(suffix);
            // A repeated href replaces the earlier entry.
            current->items.insert(QString::fromUtf8(href), std::move(item));
        } else {
            return damaged(number);
        }
    }
    return Status::success();
}

Status saveSyncState(const QString& path, const SyncState& state)
{
    // The current header and all eight item values are always written, so a first-version file is
    // upgraded on its next save.
    QByteArray out = kHead.toByteArray() + "\r\n";
    writeCollection(out, "contacts", state.contacts);
    writeCollection(out, "tasks", state.tasks);
    return overwriteFile(path, out);
}

} // namespace zarn
