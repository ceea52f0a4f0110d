#include "app/RecordList.h"

#include "store/TextOrder.h"

#include <QItemSelectionModel>
#include <QSet>
#include <QSignalBlocker>
#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

namespace zarn {

bool listLess(const QString& a, const QString& b)
{
    return textLess(a, b);
}

double leadingNumber(QStringView text, QStringView* rest)
{
    if (text.startsWith(u'(')) {
        const qsizetype close = text.indexOf(u')');
        if (close > 0) {
            bool ok = false;
            const double value = text.sliced(1, close - 1).trimmed().toDouble(&ok);
            QStringView after = text.sliced(close + 1);
            if (after.startsWith(u' '))
                after = after.sliced(1);
            if (rest)
                *rest = after;
            return ok ? value : 0.0;
        }
    }
    if (rest)
        *rest = text;
    return 0.0;
}

namespace {

// Entries in list order; equal texts keep the order of their records.
bool entryLess(const ListEntry& a, const ListEntry& b, ListOrder order)
{
    if (order == ListOrder::File)
        return a.record < b.record;
    if (a.group != b.group)
        return a.group < b.group;
    if (a.text != b.text) {
        if (order == ListOrder::Numbered) {
            QStringView restA, restB;
            const double na = leadingNumber(a.text, &restA);
            const double nb = leadingNumber(b.text, &restB);
            if (na != nb)
                return na < nb;
            if (restA != restB)
                return textLess(restA, restB);
        }
        return listLess(a.text, b.text);
    }
    return a.record < b.record;
}

// One entry's place in the sort: its number (in a numbered list), where
// the sort key of its text lies, and the first 16 UTF-16 units of that
// key, four to a number with the first unit highest and zeros past its
// end. Two keys whose prefixes differ compare as the prefixes do (a key
// that ends early is padded with zeros and so sorts before a longer one,
// as a compare of the keys has it); equal prefixes leave the decision to
// the whole keys. Most comparisons of a large list are so decided without
// reaching into the texts' memory.
struct SortKey
{
    int group = 0;
    double number = 0;
    std::array<quint64, 4> prefix{};
    qsizetype start = 0;
    qsizetype size = 0;
    qsizetype index = 0;
};

// Sorts `entries` into list order. Each text's sort key is made once, into
// one buffer, instead of at every comparison.
void sortEntries(QList<ListEntry>& entries, ListOrder order)
{
    if (order == ListOrder::File) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const ListEntry& a, const ListEntry& b) { return a.record < b.record; });
        return;
    }
    qsizetype total = 0;
    for (const ListEntry& e : std::as_const(entries))
        total += e.text.size();
    QString folded;
    // A key is as long as its text, a little longer where a letter reads
    // as two ("ß" as "ss").
    folded.reserve(total + total / 16);
    std::vector<SortKey> keys(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        SortKey& k = keys[size_t(i)];
        k.start = folded.size();
        k.index = i;
        k.group = entries.at(i).group;
        QStringView text = entries.at(i).text;
        if (order == ListOrder::Numbered)
            k.number = leadingNumber(text, &text);
        appendSortKey(text, folded);
        k.size = folded.size() - k.start;
        const QChar* key = folded.constData() + k.start;
        for (qsizetype c = 0; c < std::min<qsizetype>(k.size, 16); ++c)
            k.prefix[size_t(c / 4)] |= quint64(key[c].unicode()) << (16 * (3 - c % 4));
    }
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        if (a.group != b.group)
            return a.group < b.group;
        if (a.number != b.number)
            return a.number < b.number;
        // Four plain compares rather than the arrays' own, which go
        // through memcmp.
        for (size_t w = 0; w < a.prefix.size(); ++w)
            if (a.prefix[w] != b.prefix[w])
                return a.prefix[w] < b.prefix[w];
        const int c = QStringView(folded).sliced(a.start, a.size).compare(QStringView(folded).sliced(b.start, b.size));
        if (c != 0)
            return c < 0;
        const ListEntry& ea = entries.at(a.index);
        const ListEntry& eb = entries.at(b.index);
        if (ea.text != eb.text)
            return ea.text < eb.text;
        return ea.record != eb.record ? ea.record < eb.record : a.index < b.index;
    });
    QList<ListEntry> sorted;
    sorted.reserve(entries.size());
    for (const SortKey& k : keys)
        sorted.append(std::move(entries[k.index]));
    entries = std::move(sorted);
}

} // namespace

int RecordListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const ListEntry& e = m_entries.at(index.row());
    if (role == Qt::DisplayRole) {
        // A row is a line of a narrow box: a very long text (a field of
        // megabytes) is shown by its start, which is all that fits, instead
        // of being measured whole at every paint. The record keeps it all.
        constexpr qsizetype kLongestShown = 500;
        if (e.text.size() > kLongestShown)
            return QString(e.text.first(kLongestShown) + u'\u2026');
        return e.text;
    }
    if (role == Qt::UserRole)
        return qlonglong(e.record);
    return {};
}

void RecordListModel::reset(QList<ListEntry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

void RecordListModel::append(const ListEntry& entry)
{
    const int row = int(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.append(entry);
    endInsertRows();
}

void RecordListModel::renumber(const QList<qsizetype>& newIndex, const QList<ListEntry>& changed,
                               ListOrder order)
{
    QSet<qsizetype> written;
    for (const ListEntry& e : changed)
        written.insert(e.record);
    QList<int> gone;
    for (qsizetype row = 0; row < m_entries.size(); ++row) {
        ListEntry& e = m_entries[row];
        e.record = e.record >= 0 && e.record < newIndex.size() ? newIndex.at(e.record) : -1;
        if (e.record < 0 || written.contains(e.record))
            gone.append(int(row));
    }
    if (gone.size() + changed.size() > 64) {
        // Many rows change: one rebuild is cheaper than many moves.
        QList<ListEntry> entries;
        entries.reserve(m_entries.size() - gone.size() + changed.size());
        qsizetype next = 0;
        for (qsizetype row = 0; row < m_entries.size(); ++row) {
            if (next < gone.size() && gone.at(next) == row)
                ++next;
            else
                entries.append(std::move(m_entries[row]));
        }
        entries.append(changed);
        sortEntries(entries, order);
        reset(std::move(entries));
        return;
    }
    for (qsizetype i = gone.size() - 1; i >= 0; --i) {
        const int row = gone.at(i);
        beginRemoveRows({}, row, row);
        m_entries.removeAt(row);
        endRemoveRows();
    }
    for (const ListEntry& e : changed) {
        // An unsorted list is in file order.
        const auto at = std::upper_bound(m_entries.cbegin(), m_entries.cend(), e,
                                         [order](const ListEntry& a, const ListEntry& b) {
                                             return entryLess(a, b, order);
                                         });
        const int row = int(at - m_entries.cbegin());
        beginInsertRows({}, row, row);
        m_entries.insert(row, e);
        endInsertRows();
    }
}

RecordList::RecordList(QWidget* parent)
    : QListView(parent)
    , m_model(new RecordListModel(this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { Q_EMIT currentRowChanged(current.isValid() ? current.row() : -1); });
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { Q_EMIT itemSelectionChanged(); });
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid())
            Q_EMIT rowClicked(index.row());
    });
}

int RecordList::count() const
{
    return int(m_model->entries().size());
}

QString RecordList::text(int row) const
{
    return row >= 0 && row < count() ? m_model->entries().at(row).text : QString();
}

qsizetype RecordList::record(int row) const
{
    return row >= 0 && row < count() ? m_model->entries().at(row).record : -1;
}

int RecordList::currentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void RecordList::setCurrentRow(int row)
{
    const QModelIndex index = row >= 0 && row < count() ? m_model->index(row) : QModelIndex();
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

bool RecordList::isSelected(int row) const
{
    return row >= 0 && row < count() && selectionModel()->isSelected(m_model->index(row));
}

QList<int> RecordList::findRows(const QString& text) const
{
    QList<int> rows;
    const QList<ListEntry>& entries = m_model->entries();
    for (qsizetype row = 0; row < entries.size(); ++row) {
        if (entries.at(row).text == text)
            rows.append(int(row));
    }
    return rows;
}

void RecordList::fill(QList<ListEntry> entries, ListOrder order)
{
    // A refill is no pick: the list's own signals stay quiet.
    const QSignalBlocker quiet(this);
    if (order != ListOrder::File)
        sortEntries(entries, order);
    m_model->reset(std::move(entries));
    setCurrentRow(-1);
}

void RecordList::append(const ListEntry& entry)
{
    m_model->append(entry);
}

void RecordList::renumber(const QList<qsizetype>& newIndex, const QList<ListEntry>& changed, ListOrder order)
{
    m_model->renumber(newIndex, changed, order);
}

void RecordList::clear()
{
    m_model->reset({});
}

} // namespace zarn
