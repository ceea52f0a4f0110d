#pragma once

#include "app/RecordList.h"
#include "store/RecordFile.h"

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QString>

#include <functional>
#include <utility>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace zarn {

// Forms are built in code from their tables: places in twips, colours,
// fonts. These helpers keep every form built the same way.

namespace Colors {
inline const QColor Black(0, 0, 0);
inline const QColor Red(255, 0, 0);
inline const QColor Green(0, 255, 0);
inline const QColor Yellow(255, 255, 0);
inline const QColor Orange(255, 128, 0);
inline const QColor LightBlue(128, 128, 255);
inline const QColor Cyan(0, 255, 255);
inline const QColor Pink(255, 128, 128);
} // namespace Colors

// Maps the classic face names onto installed look-alikes (Liberation).
void installFontSubstitutions();

// A font of `family` at `points` (classic point sizes at 96 dpi).
QFont formFont(const QString& family, double points, bool bold = false);

// The bitmap file `fileName` of the graphics folder as the screen wants it
// (artwork(): its double-size drawing on a scaled screen); cached after
// the first load. A missing file gives a null pixmap.
QPixmap bitmap(const QString& fileName);

// Paints a widget's background black and its text in `fg`.
void setColors(QWidget* w, const QColor& fg, const QColor& bg = Colors::Black);

enum class Align { Left, Center, Right };

// A label at (left, top) in twips. With `autoSize` it takes the size of its
// text (growing from its left edge); otherwise it has the given size.
QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                  int width, int height, const QColor& fg, const QFont& font,
                  Align align = Align::Left, bool autoSize = false, bool wrap = false);

// A label whose text, when it does not fit at the label's font, is drawn
// in the largest smaller size that fits (down to `smallestPoints`): a long
// message or a long name stays whole in its place on the form.
class FittingLabel final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FittingLabel)

public:
    FittingLabel(QWidget* parent, double smallestPoints);
    // The font the text is drawn in.
    QFont fittedFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool fits(const QFont& font) const;
    double m_smallest;
};

FittingLabel* makeFittingLabel(QWidget* parent, const QString& name, const QString& text, int left, int top,
                               int width, int height, const QColor& fg, const QFont& font,
                               Align align = Align::Left, bool wrap = false, double smallestPoints = 6.75);

// A picture, line or shape that only decorates its form: screen readers
// are not shown it (installAccessibility()).
void markDecoration(QWidget* widget);
bool isDecoration(const QObject* object);
inline constexpr const char* kDecorationProperty = "zarnDecoration";

// A drop-down list that a screen reader names by its accessible name (the
// caption beside it) and whose current entry is its value; a plain one is
// named by its current entry.
class LabelledComboBox final : public QComboBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LabelledComboBox)

public:
    explicit LabelledComboBox(QWidget* parent);
};

// A picture stretched or placed at (left, top, width, height) twips.
QLabel* makePicture(QWidget* parent, const QString& name, const QString& fileName, int left,
                    int top, int width, int height, bool stretch = true);

QLineEdit* makeLineEdit(QWidget* parent, const QString& name, int left, int top, int width,
                        int height, const QColor& fg, const QFont& font, bool border = false);

// A drop-down list, its text in `fg` on black.
QComboBox* makeComboBox(QWidget* parent, const QString& name, int left, int top, int width, int height,
                        const QColor& fg, const QFont& font);

QPlainTextEdit* makeTextBox(QWidget* parent, const QString& name, int left, int top, int width,
                            int height, const QColor& fg, const QFont& font);

RecordList* makeList(QWidget* parent, const QString& name, int left, int top, int width,
                      int height, const QColor& fg, const QFont& font, bool sorted);

// A borderless black child form of `parent` of the given size in twips.
void setupChildForm(QWidget* form, const QString& name, int width, int height);

// Tab goes through `widgets` in this order.
void setTabChain(const QList<QWidget*>& widgets);

// Lets a panel answer the keyboard while it shows: it takes the focus when
// shown, and each key of `keys` does its action.
void answerKeys(QWidget* panel, QList<std::pair<int, std::function<void()>>> keys);

} // namespace zarn

namespace zarn {

// The most characters a record keeper puts into its boxes at once: a text
// box takes about a second to lay out a million. A longer record is not
// shown (and never cut); tooLongToShow() says so in the error panel.
inline constexpr qsizetype kLongestShownRecord = 250'000;

// True, after telling the user in the error panel, when a record of
// `length` characters is too long to show; `what` names it ("memo").
bool tooLongToShow(const QString& what, qsizetype length);

// Multi-line boxes show "\n" line breaks; stored texts keep CR LF.
QString toBoxText(const QString& storedText);
QString fromBoxText(const QString& boxText);

// Refills `list` in one go, quietly (RecordList::fill); `sorted` is
// alphabetical order, otherwise file order.
void fillList(RecordList* list, QList<ListEntry> entries, ListOrder order);
void fillList(RecordList* list, QList<ListEntry> entries, bool sorted);

// Lets `list`, filled from a file before `change`, follow it without
// reading the file again: rows are renumbered, rows of gone records
// removed, written records put in their places, none chosen; the list's
// signals stay quiet meanwhile. False, with
// the list untouched, when the change is not known or the list does not
// hold what the file held (it must then be filled anew).
bool followChange(RecordList* list, const RecordChange& change, ListOrder order);
bool followChange(RecordList* list, const RecordChange& change, bool sorted);

// Adds one row at the end of an unsorted list.
void appendListEntry(RecordList* list, const ListEntry& entry);

// The record index of the current row, or -1 when none is chosen.
qsizetype currentRecord(const RecordList* list);

// The current row's text, or the empty text when none is chosen.
QString currentText(const RecordList* list);

} // namespace zarn
