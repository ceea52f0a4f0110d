#include "search/SearchIndex.h"

#include "address/AddressBook.h"
#include "logbook/LogBookFile.h"
#include "memo/MemoBook.h"
#include "platform/Ansi.h"
#include "store/FieldCipher.h"
#include "store/RecordFile.h"
#include "store/TextCode.h"
#include "todo/ToDoBook.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

int fieldCountOf(Keeper keeper)
{
    switch (keeper) {
    case Keeper::Memos: return MemoBook::kFieldCount;
    case Keeper::Contacts: return AddressBook::kFieldCount;
    case Keeper::Tasks: return ToDoBook::kFieldCount;
    case Keeper::LogBook: return LogBookFile::kFieldCount;
    }
    return 0;
}

bool isDummy(QByteArrayView field)
{
    return field == QByteArrayView(kDummy);
}

bool isPlaceholderOf(Keeper keeper, const FieldView* f)
{
    switch (keeper) {
    case Keeper::Contacts: return AddressBook::isPlaceholder(f);
    case Keeper::LogBook: return isDummy(f[LogBookFile::kMarkerField].text);
    case Keeper::Memos:
    case Keeper::Tasks: break;
    }
    return isDummy(f[0].text);
}

QString priorityOf(QByteArrayView stored)
{
    return priorityText(storedPriority(Field::bare(QByteArray::fromRawData(stored.data(), stored.size()))))
        .trimmed();
}

// The captions a contact's excerpt names its field by (after the name).
const QString kContactCaptions[] = {
    QString(), QString(), u"Street"_s, u"City"_s, u"State"_s, u"Zip code"_s,
    u"Area code"_s, u"Phone"_s, u"E-mail"_s, u"Web site"_s,
};
constexpr int kAreaCode = 6;
constexpr int kPhone = 7;

void appendFoldedRecord(Keeper keeper, const FieldView* f, FoldedTexts& out)
{
    const auto add = [&out](QStringView t) {
        out.append(t);
        out.endField();
    };
    const auto addStored = [&out](QByteArrayView field) {
        out.appendStoredField(field);
        out.endField();
    };
    switch (keeper) {
    case Keeper::Memos:
        addStored(f[0].text);
        addStored(f[1].text);
        return;
    case Keeper::Tasks:
        addStored(f[0].text);
        addStored(f[1].text);
        add(priorityOf(f[2].text));
        return;
    case Keeper::LogBook:
        out.appendTypedField(f[0].text, FoldedTexts::Shifts::Plain);
        out.endField();
        addStored(f[1].text);
        return;
    case Keeper::Contacts: {
        // The number fields are stored as typed (Windows-1252 and shift
        // sequences); every other field is enciphered.
        QByteArray digits;
        for (int k = 0; k < AddressBook::kFieldCount; ++k) {
            if (k == kAreaCode || k == kPhone) {
                out.appendTypedField(f[k].text, FoldedTexts::Shifts::Decoded);
                out.endField();
                // Digits are 7-bit: a shift sequence never reads as one.
                for (char c : f[k].text)
                    if (c >= '0' && c <= '9')
                        digits.append(c);
            } else {
                addStored(f[k].text);
            }
        }
        // The number's digits alone, so it is found however it was typed.
        out.appendPlain(digits);
        out.endField();
        return;
    }
    }
}

// Finds `needle` in [from, end) by its byte that is rarest in the texts
// searched (`counts`, how often each byte occurs): the scan for one byte
// runs at the speed of memory, and stops seldom where the byte is rare.
class Finder
{
public:
    Finder(const QByteArray& needle, const std::array<quint32, 256>& counts)
        : m_needle(needle)
    {
        for (qsizetype i = 1; i < needle.size(); ++i)
            if (counts[static_cast<unsigned char>(needle[i])] < counts[static_cast<unsigned char>(needle[m_rare])])
                m_rare = i;
    }

    const char* find(const char* from, const char* end) const
    {
        const qsizetype n = m_needle.size();
        const char rare = m_needle[m_rare];
        const char* p = from + m_rare;
        while (p < end) {
            p = static_cast<const char*>(std::memchr(p, rare, size_t(end - p)));
            if (!p)
                return nullptr;
            const char* start = p - m_rare;
            if (end - start >= n && std::memcmp(start, m_needle.constData(), size_t(n)) == 0)
                return start;
            ++p;
        }
        return nullptr;
    }

private:
    const QByteArray& m_needle;
    qsizetype m_rare = 0;
};

// The beginning of a text for a hit whose match lies in its label.
QString leadOf(QStringView text, qsizetype chars = 60)
{
    QString out;
    for (QChar c : text.first(std::min(text.size(), chars))) {
        if (c == u'\r')
            continue;
        out.append(c.unicode() < 0x20 ? QChar(u' ') : c);
    }
    if (text.size() > chars)
        out.append(u'…');
    return out.trimmed();
}

} // namespace

SearchIndex::SearchIndex(SearchFiles files)
    : m_files(std::move(files))
{
    const QString* paths[] = {&m_files.memo, &m_files.address, &m_files.todo, &m_files.logbook};
    for (int k = 0; k < kKeeperCount; ++k) {
        m_shelves[size_t(k)].keeper = Keeper(k);
        m_shelves[size_t(k)].path = *paths[k];
    }
}

void SearchIndex::build(Shelf& s)
{
    s.stamp = FileStamp::of(s.path);
    s.folded.clear();
    s.foldedFrom.clear();
    s.record.clear();
    s.lastQuery = SearchQuery();
    s.lastFound.clear();
    const Keeper keeper = s.keeper;
    // Folded texts take about as many bytes as the file: room for them is
    // made at once rather than grown (and copied) on the way.
    if (s.stamp.exists)
        s.folded.reserve(s.stamp.size + s.stamp.size / 16);
    const ReadResult read = scanRecords(s.path, fieldCountOf(keeper), [&](qsizetype i, const FieldView* f) {
        if (isPlaceholderOf(keeper, f))
            return;
        s.foldedFrom.push_back(quint32(s.folded.size()));
        s.record.push_back(qint32(i));
        appendFoldedRecord(keeper, f, s.folded);
    });
    s.error = read.error;
    s.built = true;
    if (!read.ok()) {
        s.folded.clear();
        s.record.clear();
        s.foldedFrom.clear();
    }
    s.foldedFrom.push_back(quint32(s.folded.size()));
    s.folded.squeeze();
    s.byteCounts.fill(0);
    for (char c : s.folded.bytes())
        ++s.byteCounts[static_cast<unsigned char>(c)];
    s.foldedFrom.shrink_to_fit();
    s.record.shrink_to_fit();
}

void SearchIndex::refresh()
{
    std::vector<Shelf*> stale;
    for (Shelf& s : m_shelves)
        if (!s.built || FileStamp::of(s.path) != s.stamp)
            stale.push_back(&s);
    if (stale.empty())
        return;
    // The files are read side by side; this thread takes the last.
    std::vector<std::thread> helpers;
    for (size_t i = 0; i + 1 < stale.size(); ++i)
        helpers.emplace_back([shelf = stale[i]] { build(*shelf); });
    build(*stale.back());
    for (std::thread& t : helpers)
        t.join();
}

std::vector<qint32> SearchIndex::match(const Shelf& s, const SearchQuery& query)
{
    std::vector<qint32> found;
    const char* const base = s.folded.bytes().constData();
    const auto holdsAll = [&](qint32 e) {
        return query.matches(QByteArrayView(base + s.foldedFrom[size_t(e)],
                                            qsizetype(s.foldedFrom[size_t(e) + 1] - s.foldedFrom[size_t(e)])));
    };
    // A query typed on from the last one looks only at what that found,
    // unless that was so much that one pass over everything is quicker.
    if (!s.lastQuery.isEmpty() && s.lastFound.size() < s.record.size() / 8 && query.narrows(s.lastQuery)) {
        for (qint32 e : s.lastFound)
            if (holdsAll(e))
                found.push_back(e);
        return found;
    }
    // One pass over the folded texts for the word least likely to occur
    // (the longest); each record where it occurs is then checked for all.
    const QList<QByteArray>* lead = &query.words().first();
    const auto shortest = [](const QList<QByteArray>& forms) {
        qsizetype n = forms.first().size();
        for (const QByteArray& f : forms)
            n = std::min(n, f.size());
        return n;
    };
    for (const QList<QByteArray>& w : query.words())
        if (shortest(w) > shortest(*lead))
            lead = &w;
    const char* const end = base + s.folded.size();
    for (const QByteArray& form : *lead) {
        const Finder finder(form, s.byteCounts);
        const auto first = s.foldedFrom.begin();
        auto next = first + 1; // the start of the record after the one searched from
        const char* at = base;
        while (at < end) {
            const char* hit = finder.find(at, end);
            if (!hit)
                break;
            // The record that holds the hit: mostly one of the next few, so
            // they are stepped over before a binary search is tried.
            const quint32 offset = quint32(hit - base);
            for (int step = 0; *next <= offset; ++step, ++next)
                if (step == 8) {
                    next = std::upper_bound(next, s.foldedFrom.end(), offset);
                    break;
                }
            found.push_back(qint32(next - first - 1));
            at = base + *next;
            ++next;
        }
    }
    if (lead->size() > 1) {
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
    }
    // Each record found holds the leading word: the others are looked for.
    if (query.words().size() > 1) {
        const auto holdsOthers = [&](qint32 e) {
            const std::string_view hay(base + s.foldedFrom[size_t(e)],
                                       size_t(s.foldedFrom[size_t(e) + 1] - s.foldedFrom[size_t(e)]));
            for (const QList<QByteArray>& word : query.words()) {
                if (&word == lead)
                    continue;
                const bool held = std::any_of(word.begin(), word.end(), [&hay](const QByteArray& form) {
                    return hay.find(std::string_view(form.constData(), size_t(form.size()))) != std::string_view::npos;
                });
                if (!held)
                    return false;
            }
            return true;
        };
        found.erase(std::remove_if(found.begin(), found.end(), [&](qint32 e) { return !holdsOthers(e); }),
                    found.end());
    }
    return found;
}

SearchHit SearchIndex::hitOf(const Shelf& s, qint32 entry, const SearchQuery& query)
{
    SearchHit hit;
    hit.record = s.record[size_t(entry)];
    // The record's texts, read back from its folded fields.
    QStringList texts;
    std::vector<QByteArrayView> folds;
    std::vector<std::vector<qint32>> charAt;
    const char* const base = s.folded.bytes().constData();
    qsizetype from = s.foldedFrom[size_t(entry)];
    const qsizetype end = s.foldedFrom[size_t(entry) + 1];
    while (from < end) {
        const char* stop = static_cast<const char*>(std::memchr(base + from, kFieldEnd, size_t(end - from)));
        const qsizetype to = stop ? stop - base : end;
        charAt.emplace_back();
        texts.append(s.folded.original(from, to, &charAt.back()));
        folds.emplace_back(base + from, to - from);
        from = to + 1;
    }
    // A piece of field k around the first match in it.
    const auto excerpt = [&](int k) { return excerptIn(texts.at(k), folds[size_t(k)], charAt[size_t(k)], query); };
    if (texts.size() < fieldCountOf(s.keeper))
        return hit;
    switch (s.keeper) {
    case Keeper::Memos:
    case Keeper::LogBook:
    case Keeper::Tasks: {
        if (s.keeper == Keeper::Tasks) {
            TodoTask task;
            task.subject = texts.at(0);
            task.priority = texts.at(2).toDouble();
            hit.label = entryText(task);
        } else {
            hit.label = texts.at(0);
        }
        hit.excerpt = excerpt(1);
        if (hit.excerpt.isEmpty())
            hit.excerpt = leadOf(texts.at(1));
        break;
    }
    case Keeper::Contacts: {
        hit.label = (texts.at(0) + u' ' + texts.at(1)).trimmed();
        for (int k = 2; k < AddressBook::kFieldCount && hit.excerpt.isEmpty(); ++k) {
            const QString piece = excerpt(k);
            if (!piece.isEmpty())
                hit.excerpt = kContactCaptions[k] + u": "_s + piece;
        }
        if (hit.excerpt.isEmpty()) {
            const QString number = (texts.at(kAreaCode) + u' ' + texts.at(kPhone)).trimmed();
            // Found by the number's digits alone, not by the name.
            if (!number.isEmpty() && !query.matches(folded(texts.at(0)) + kFieldEnd + folded(texts.at(1))))
                hit.excerpt = kContactCaptions[kPhone] + u": "_s + number;
        }
        break;
    }
    }
    return hit;
}

std::array<SearchResults, kKeeperCount> SearchIndex::find(QStringView typed, qsizetype shownPerKeeper)
{
    std::array<SearchResults, kKeeperCount> results;
    const SearchQuery query = SearchQuery::parse(typed);
    refresh();
    for (Shelf& s : m_shelves) {
        SearchResults& r = results[size_t(s.keeper)];
        r.keeper = s.keeper;
        r.error = s.error;
        if (query.isEmpty() || !s.error.isEmpty())
            continue;
        std::vector<qint32> found = match(s, query);
        r.total = qsizetype(found.size());
        const qsizetype shown = std::min(r.total, shownPerKeeper);
        r.hits.reserve(shown);
        for (qsizetype i = 0; i < shown; ++i)
            r.hits.append(hitOf(s, found[size_t(i)], query));
        s.lastQuery = query;
        s.lastFound = std::move(found);
    }
    return results;
}

qsizetype SearchIndex::memoryBytes() const
{
    qsizetype total = 0;
    for (const Shelf& s : m_shelves)
        total += s.folded.memoryBytes()
                 + qsizetype(s.foldedFrom.capacity() * sizeof(quint32) + s.record.capacity() * sizeof(qint32)
                             + s.lastFound.capacity() * sizeof(qint32));
    return total;
}

} // namespace zarn
