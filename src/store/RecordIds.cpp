/*
 * Keeps a book's record UIDs in a three-field record file beside the book and finds them by the
 * pair of stored texts that name each record. RecordIds reads the file through scanRecords,
 * rewrites it through rewriteRecords with a placeholder record first, and appends through
 * appendRecords. loadRecordIds turns a read into a RecordIdIndex, whose key map points at the last
 * line for each pair. add uses the index to choose between an append and a full rewrite.
 */
#include "store/RecordIds.h"

#include "store/FieldCipher.h"

#include <QFileInfo>
#include <QUuid>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// The placeholder's first field is kDummy and its UID field is empty; read() drops a line for
// either reason.
Record placeholderRecord()
{
    return {Field::quotedText(kDummy), Field::quotedText({}), Field::quotedText({})};
}

Record recordOf(const RecordIds::Entry& e)
{
    return {Field::quotedText(e.first), Field::quotedText(e.second), Field::quotedText(e.storedUid)};
}

} // namespace

RecordIds::RecordIds(const QString& bookPath, const QString& fileName)
    : m_path(QFileInfo(bookPath).absolutePath() + u'/' + fileName)
{
}

RecordIds RecordIds::ofAddressBook(const QString& addressPath)
{
    return RecordIds(addressPath, u"addressid.dat"_s);
}

RecordIds RecordIds::ofToDoList(const QString& todoPath)
{
    return RecordIds(todoPath, u"todoid.dat"_s);
}

QString RecordIds::tempPath() const
{
    QString temp = m_path;
    temp.chop(4); // ".dat"
    return temp + u".tmp"_s;
}

RecordIds::Read RecordIds::read() const
{
    Read out;
    const ReadResult read = scanRecords(m_path, kFieldCount, [&](qsizetype, const FieldView* r) {
        // Placeholder lines and lines with no UID are left out of the entries.
        if (r[0].text == QByteArrayView(kDummy) || r[2].text.isEmpty())
            return;
        out.entries.push_back({r[0].text.toByteArray(), r[1].text.toByteArray(), r[2].text.toByteArray()});
    });
    out.missing = read.missing;
    out.error = read.error;
    return out;
}

Status RecordIds::write(const std::vector<Entry>& entries) const
{
    QList<Record> records;
    // The extra slot is for the placeholder that leads every rewritten file.
    records.reserve(qsizetype(entries.size()) + 1);
    records.append(placeholderRecord());
    for (const Entry& e : entries)
        records.append(recordOf(e));
    return rewriteRecords(m_path, tempPath(), records);
}

Status RecordIds::append(const std::vector<Entry>& entries) const
{
    QList<Record> records;
    records.reserve(qsizetype(entries.size()));
    for (const Entry& e : entries)
        records.append(recordOf(e));
    const Record marker = placeholderRecord();
    return appendRecords(m_path, records, &marker);
}

Status RecordIds::add(const RecordIdIndex& ids, const std::vector<std::pair<QByteArrayView, QByteArrayView>>& live,
                      const std::vector<Entry>& added) const
{
    if (added.empty())
        return Status::success();
    std::vector<Entry> entries = ids.liveEntries(live);
    // liveEntries gives each index key at most once, so equal sizes mean every line is still live
    // and unique, and the file can just grow. With 5 lines and all 5 live, added is appended. With
    // 4 live, or with two lines for one record, the file is rewritten with only the live entries
    // plus added.
    if (entries.size() == ids.entries().size())
        return append(added);
    entries.insert(entries.end(), added.begin(), added.end());
    return write(entries);
}

RecordIdIndex::RecordIdIndex(std::vector<RecordIds::Entry> entries)
    : m_entries(std::move(entries))
{
    m_byKey.reserve(m_entries.size());
    // A later line for the same pair overwrites the earlier index, so the last line for a record
    // wins.
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_byKey[keyOf(m_entries[i].first, m_entries[i].second)] = i;
}

std::string RecordIdIndex::keyOf(QByteArrayView first, QByteArrayView second)
{
    // Stored texts never hold a line break.
    std::string key(first.data(), size_t(first.size()));
    // The separator keeps ("ab","c") and ("a","bc") apart, which relies on the texts holding no
    // line break.
    key += '\n';
    key.append(second.data(), size_t(second.size()));
    return key;
}

QString RecordIdIndex::uidOf(QByteArrayView first, QByteArrayView second) const
{
    if (m_byKey.empty())
        return QString();
    const auto it = m_byKey.find(keyOf(first, second));
    // The UID is stored enciphered and is deciphered at each lookup.
    return it == m_byKey.end() ? QString() : decipherText(m_entries[it->second].storedUid);
}

std::vector<RecordIds::Entry>
RecordIdIndex::liveEntries(const std::vector<std::pair<QByteArrayView, QByteArrayView>>& live) const
{
    std::vector<RecordIds::Entry> out;
    if (m_byKey.empty())
        return out;
    // If live names a record twice, its entry is still returned only once.
    std::vector<bool> taken(m_entries.size(), false);
    for (const auto& [first, second] : live) {
        const auto it = m_byKey.find(keyOf(first, second));
        if (it != m_byKey.end() && !taken[it->second]) {
            taken[it->second] = true;
            out.push_back(m_entries[it->second]);
        }
    }
    return out;
}

RecordIdIndex loadRecordIds(const RecordIds& file, QString* error)
{
    RecordIds::Read read = file.read();
    if (!read.ok()) {
        if (error)
            *error = read.error;
        // On a read error the index is empty. A missing file also gives an empty index, but sets
        // no error.
        return {};
    }
    return RecordIdIndex(std::move(read.entries));
}

QString newRecordUid()
{
    return u"zarn-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace zarn
