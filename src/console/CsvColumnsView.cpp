/*
 * Builds a scrolling list with one row per CSV column, each holding the column's title, a
 * drop-down of target fields and the first row's value. Below the list, Import and Cancel buttons
 * call the handlers the panel passed in. mapping reads the drop-downs back in column order and
 * turns any choice equal to the column's automatic reading into Auto.
 */
#include "console/CsvColumnsView.h"

#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "console/Panels.h"
#include "platform/Twips.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QScrollArea>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// One row of the list, in twips.
constexpr int kRowHeight = 360;
// Horizontal positions and widths of a row's three parts, and the list's size, all in twips.
constexpr int kTitleWidth = 1905;
constexpr int kBoxLeft = 1980;
constexpr int kBoxWidth = 2250;
constexpr int kSampleLeft = 4305;
constexpr int kSampleWidth = 1275;
constexpr int kListWidth = 5880;
constexpr int kListHeight = 2700;

// Fills the drop-down of one column and chooses `chosen` in it.
void fillChoices(QComboBox* box, const QString& title, CsvField chosen)
{
    const CsvField automatic = csvAutomaticField(title);
    // The automatic entry is added only for titles whose automatic field is Auto, and it carries
    // Auto as its data.
    if (automatic == CsvField::Auto)
        box->addItem(u"automatic: %1"_s.arg(csvAutomaticReading(title)), int(CsvField::Auto));
    for (const CsvField field : csvChoosableFields())
        box->addItem(csvFieldName(field), int(field));
    // A preset of Auto shows the title's automatic field; for a title whose automatic field is
    // Auto, that is the automatic entry.
    const CsvField shown = chosen == CsvField::Auto ? automatic : chosen;
    // A value missing from the list gives -1 from findData, and the first entry is chosen instead.
    box->setCurrentIndex(std::max(0, box->findData(int(shown))));
}

} // namespace

CsvColumnsView::CsvColumnsView(QWidget* panel, const QString& fileName, const CsvHeader& header,
                               const CsvMapping& preset, std::function<void()> onImport,
                               std::function<void()> onCancel)
    : QWidget(panel)
    , m_titles(header.titles)
{
    setupChildForm(this, u"CsvColumns"_s, kWidth, kHeight);
    const QFont font = formFont(u"Arial"_s, 9.75);
    auto* caption = makeLabel(this, u"L_Columns"_s,
                              u"Which field does each column of %1 go into?"_s.arg(QFileInfo(fileName).fileName()),
                              120, 0, kListWidth, 330, Colors::Yellow, formFont(u"Arial"_s, 12));
    auto* list = new QScrollArea(this);
    list->setObjectName(u"ColumnList"_s);
    list->setGeometry(twipsRect(120, 390, kListWidth, kListHeight));
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setColors(list, Colors::Cyan);
    auto* rows = new QWidget(list);
    setColors(rows, Colors::Cyan);
    // The inner widget is as tall as all rows together, so the scroll area scrolls when there are
    // more rows than fit in 2700 twips.
    rows->resize(twips(kListWidth) - 20, twips(kRowHeight * int(m_titles.size())));
    for (qsizetype k = 0; k < m_titles.size(); ++k) {
        const int top = kRowHeight * int(k);
        const QString title = m_titles.at(k).trimmed();
        auto* name = makeLabel(rows, u"Title%1"_s.arg(k), title, 0, top + 30, kTitleWidth, 300, Colors::LightBlue, font);
        name->setToolTip(title);
        QComboBox* box = makeComboBox(rows, u"Column%1"_s.arg(k), kBoxLeft, top, kBoxWidth, 330, Colors::Cyan, font);
        box->setAccessibleName(title);
        // Columns beyond the preset's length count as Auto.
        fillChoices(box, title, preset.value(k, CsvField::Auto));
        // A first row shorter than the header leaves the sample empty.
        const QString value = header.firstRow.value(k);
        auto* sample = makeLabel(rows, u"Sample%1"_s.arg(k), value, kSampleLeft, top + 30, kSampleWidth, 300,
                                 Colors::Cyan, font);
        sample->setToolTip(value);
        m_boxes.append(box);
    }
    list->setWidget(rows);
    auto* import = makeTextButton(this, u"B_ColumnsImport"_s, u"Import"_s, {120, 3180}, std::move(onImport), 15.75);
    auto* cancel = makeTextButton(this, u"B_ColumnsCancel"_s, u"Cancel"_s, {1380, 3180}, std::move(onCancel), 15.75);
    auto* hover = new TextButtonHover(this);
    hover->addButton(import);
    hover->addButton(cancel);
    hover->addResetArea(caption);
    hover->addResetArea(this);
    setAccessibleName(u"The columns of the file"_s);
    setAccessibleDescription(u"Choose the field of Zarn each column goes into, or skip it; then Import."_s);
    // The tab chain is the drop-downs in column order.
    QList<QWidget*> chain(m_boxes.cbegin(), m_boxes.cend());
    setTabChain(chain);
}

CsvMapping CsvColumnsView::mapping() const
{
    CsvMapping out;
    for (qsizetype k = 0; k < m_boxes.size(); ++k) {
        // For example, a title that Zarn reads as some field, left on that field, stays Auto;
        // picking any other field, or skip, records that choice.
        const auto field = CsvField(m_boxes.at(k)->currentData().toInt());
        // A column left as Zarn reads it stays automatic, so the reading
        // is the one the import makes without a choice.
        out.append(field == csvAutomaticField(m_titles.at(k).trimmed()) ? CsvField::Auto : field);
    }
    return out;
}

} // namespace zarn
