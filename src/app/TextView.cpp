/*
 * A read-only plain-text view that scrolls by whole lines. setPlainText indexes where each line
 * starts and ends, and the vertical scroll bar's value is the first line shown. Each paint lays
 * out only the lines that fit from there, wrapped to the view's width. Lines longer than
 * kLongestShown are cut for layout and painting, while Copy, by key or context menu, puts the
 * whole text on the clipboard with CRLF turned into LF. The scroll range is recomputed from the
 * bottom whenever the text, size or font changes.
 */
#include "app/TextView.h"

#include "app/CopyWatch.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Space kept free around the text, as a text box keeps it.
constexpr int kMargin = 4;

// The longest part of one line that is laid out and drawn: a few screens
// of wrapped text. A longer line (a record of megabytes) would take the
// layout minutes; it is shown cut, with "…", and copied whole.
constexpr qsizetype kLongestShown = 4000;

// Lays `text` out into lines no wider than `width`, breaking at word
// boundaries; a word longer than a line is broken anywhere.
void layOut(QTextLayout& layout, int width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (;;) {
        // Lines are created until the text runs out, each placed directly below the last, so the
        // bounding rect's height is the whole wrapped block's.
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
        l.setPosition(QPointF(0, y));
        y += l.height();
    }
    layout.endLayout();
}

} // namespace

TextView::TextView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    verticalScrollBar()->setSingleStep(1);
    // Every scroll repaints, since painting starts at the bar's value.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
    // Empty text still gives one empty line, so the line tables are never empty.
    setPlainText(QString());
}

void TextView::setPlainText(const QString& text)
{
    m_text = text;
    m_starts.clear();
    m_ends.clear();
    const char16_t* d = QStringView(m_text).utf16();
    const qsizetype n = m_text.size();
    // Counting the newlines first lets both tables be reserved once; n newlines make n+1 lines,
    // the last possibly empty.
    const qsizetype lines = std::count(d, d + n, u'\n') + 1;
    m_starts.reserve(lines);
    m_ends.reserve(lines);
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (d[i] != u'\n')
            continue;
        m_starts.append(start);
        // A '\r' before the '\n' is left out of the line: "a\r\nb" gives "a" over [0,1) and "b"
        // over [3,4).
        m_ends.append(i > start && d[i - 1] == u'\r' ? i - 1 : i);
        start = i + 1;
    }
    m_starts.append(start);
    m_ends.append(n);
    // The view always opens at the first line of new text.
    verticalScrollBar()->setValue(0);
    updateScrollRange();
    viewport()->update();
}

QStringView TextView::line(qsizetype i) const
{
    return QStringView(m_text).sliced(m_starts.at(i), m_ends.at(i) - m_starts.at(i));
}

QString TextView::shownLine(qsizetype i) const
{
    const QStringView text = line(i);
    if (text.size() <= kLongestShown)
        return text.toString();
    return text.first(kLongestShown).toString() + u'\u2026';
}

qsizetype TextView::firstVisibleLine() const
{
    return verticalScrollBar()->value();
}

int TextView::textWidth() const
{
    // At least 1, so a view narrower than its margins still gets a usable line width.
    return qMax(1, viewport()->width() - 2 * kMargin);
}

int TextView::lineHeight(qsizetype i) const
{
    const QStringView text = line(i);
    // An empty line gets one font height without a layout; paintEvent advances by the same amount,
    // so the two agree.
    if (text.isEmpty())
        return QFontMetrics(font()).height();
    QTextLayout layout(shownLine(i), font());
    layOut(layout, textWidth());
    return qCeil(layout.boundingRect().height());
}

void TextView::updateScrollRange()
{
    // The last line may come up to the top only as far as the lines after
    // it fill the view: found by measuring from the end, a screenful at most.
    const int room = viewport()->height() - 2 * kMargin;
    // With room 100 and three last lines of 40 pixels, the loop takes two (80) and stops at the
    // third, since 120 > 100, leaving lineCount-2 as the highest scroll value. The last line is
    // always taken, even when taller than the room.
    qsizetype first = lineCount();
    int used = 0;
    while (first > 0) {
        const int h = lineHeight(first - 1);
        if (used + h > room && first < lineCount())
            break;
        used += h;
        --first;
    }
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(qMin<qsizetype>(first, lineCount() - 1)));
    // The page step counts lines of plain font height, so Page Up and Down move about a screenful
    // of unwrapped lines.
    const int lineGuess = qMax(1, QFontMetrics(font()).height());
    bar->setPageStep(qMax(1, room / lineGuess));
}

void TextView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.setFont(font());
    const int bottom = viewport()->height();
    const int width = textWidth();
    qreal y = kMargin;
    // Drawing stops at the first line that would start below the viewport; the last one drawn may
    // be clipped.
    for (qsizetype i = firstVisibleLine(); i < lineCount() && y < bottom; ++i) {
        const QStringView text = line(i);
        if (text.isEmpty()) {
            y += QFontMetrics(font()).height();
            continue;
        }
        QTextLayout layout(shownLine(i), font());
        layOut(layout, width);
        layout.draw(&painter, QPointF(kMargin, y));
        y += layout.boundingRect().height();
    }
}

void TextView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void TextView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateScrollRange();
}

void TextView::keyPressEvent(QKeyEvent* event)
{
    // Copy takes the whole text.
    if (event->matches(QKeySequence::Copy)) {
        copyAll();
        return;
    }
    QScrollBar* bar = verticalScrollBar();
    switch (event->key()) {
    case Qt::Key_Up:
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        return;
    case Qt::Key_Down:
        bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        return;
    case Qt::Key_PageUp:
        bar->triggerAction(QAbstractSlider::SliderPageStepSub);
        return;
    case Qt::Key_PageDown:
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        return;
    case Qt::Key_Home:
        bar->triggerAction(QAbstractSlider::SliderToMinimum);
        return;
    case Qt::Key_End:
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(u"Copy"_s, this, &TextView::copyAll);
    menu.exec(event->globalPos());
}

void TextView::copyAll() const
{
    QString text = m_text;
    // Text whose lines end in CRLF is copied with LF only.
    text.replace(u"\r\n"_s, u"\n"_s);
    CopyWatch::start();
    QApplication::clipboard()->setText(text);
    CopyWatch::copied(text);
}

} // namespace zarn
