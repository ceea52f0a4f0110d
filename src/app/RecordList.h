#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QListView>
#include <QString>

namespace zarn {

// One list item: its text and the record it was built from.
struct ListEntry
{
    QString text;
    qsizetype record = -1;
};

// The order of a sorted list: alphabetical without regard to case, then by
// the exact text.
bool listLess(const QString& a, const QString& b);

// The entries of a record list. The view asks only for the rows it shows,
// so a list of a hundred thousand records costs its entries and nothing per
// row.
class RecordListModel : public QAbstractListModel
{
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const QList<ListEntry>& entries() const { return m_entries; }
    void reset(QList<ListEntry> entries);
    void append(const ListEntry& entry);
    void renumber(const QList<qsizetype>& newIndex, const QList<ListEntry>& changed, bool sorted);

private:
    QList<ListEntry> m_entries;
};

// A one-column list of records with single selection: the list boxes of the
// record keepers and the console. Every row remembers its record index.
class RecordList : public QListView
{
    Q_OBJECT

public:
    explicit RecordList(QWidget* parent = nullptr);

    int count() const;
    QString text(int row) const;
    qsizetype record(int row) const;
    const QList<ListEntry>& entries() const { return m_model->entries(); }

    // -1 when no row is current.
    int currentRow() const;
    // Makes `row` current and selected; -1 clears both.
    void setCurrentRow(int row);
    bool isSelected(int row) const;
    // The rows that read exactly `text`.
    QList<int> findRows(const QString& text) const;

    // Refills the list in one go; a sorted list is sorted here. Nothing is
    // current afterwards, and the list's signals stay quiet meanwhile.
    void fill(QList<ListEntry> entries, bool sorted);
    // Adds one row at the end.
    void append(const ListEntry& entry);
    // After a rewrite of the file the list was built from: `newIndex` maps
    // each old record index to its new one (-1 when the record is gone).
    // Rows of gone records go; every entry of `changed` (records written
    // anew) replaces the rows of its record and takes its sorted place, or
    // the end of an unsorted list. The rest keep their rows, so the list
    // ends as a refill from the new file would leave it, without reading it.
    void renumber(const QList<qsizetype>& newIndex, const QList<ListEntry>& changed, bool sorted);
    void clear();

Q_SIGNALS:
    void currentRowChanged(int row);
    void itemSelectionChanged();
    void rowClicked(int row);

private:
    RecordListModel* m_model;
};

} // namespace zarn
