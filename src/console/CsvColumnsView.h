#pragma once

#include "interop/Csv.h"

#include <QList>
#include <QWidget>

#include <functional>

class QComboBox;

namespace zarn {

// The columns of a CSV file of contacts, shown inside the data panel: each
// column's title, a drop-down of the field of Zarn it goes into (or
// "skip"; a column Zarn reads by itself also offers "automatic") and the
// first contact's value under it. Import goes on with the import, Cancel
// leaves the file alone. The view only shows: the reading is Csv.h's.
class CsvColumnsView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CsvColumnsView)

public:
    // The view's size in twips.
    static constexpr int kWidth = 6120;
    static constexpr int kHeight = 3705;

    // `preset` is shown chosen (a kept choice, or all automatic).
    CsvColumnsView(QWidget* panel, const QString& fileName, const CsvHeader& header, const CsvMapping& preset,
                   std::function<void()> onImport, std::function<void()> onCancel);

    // The choice shown: Auto for every column left as Zarn reads it.
    CsvMapping mapping() const;

private:
    QStringList m_titles;
    QList<QComboBox*> m_boxes;
};

} // namespace zarn
