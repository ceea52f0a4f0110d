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
    // Rows of a lower group stand first in every sorted order (the to-do
    // list puts its done tasks after the open ones).
    int group = 0;
};

// The order of a list's rows.
enum class ListOrder
{
    File,         // as the records stand in the file
    Alphabetical, // without regard to case or accents, then the exact text
    Numbered,     // rows "(number) text": by the number, then as Alphabetical
};

// Alphabetical order: the texts' sort keys (store/TextOrder.h), then the
// exact texts.
bool listLess(const QString& a, const QString& b);

// The number a row "(number) text" starts with (0 when it has none), and
// in `rest` the text after ") ".
double leadingNumber(QStringView text, QStringView* rest = nullptr);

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
    void renumber(const QList<qsizetype>& newIndex, const QList<ListEntry>& changed, ListOrder order);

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

    // Refills the list in one go, sorted here into `order`. Nothing is
    // current afterwards, and the list's signals stay quiet meanwhile.
    void fill(QList<ListEntry> entries, ListOrder order);
    // Adds one row at the end.
    void append(const ListEntry& entry);
    // After a rewrite of the file the list was built from: `newIndex` maps
    // each old record index to its new one (-1 when the record is gone).
    // Rows of gone records go; every entry of `changed` (records written
    // anew) replaces the rows of its record and takes its place in `order`. The rest keep their rows, so the list
    // ends as a refill from the new file would leave it, without reading it.
    void renumber(const QList<qsizetype>& newIndex, const QList<ListEntry>& changed, ListOrder order);
    void clear();

Q_SIGNALS:
    void currentRowChanged(int row);
    void itemSelectionChanged();
    void rowClicked(int row);

private:
    RecordListModel* m_model;
};

} // namespace zarn
