/*
 * Implements a label that acts as a push button. The '&' marks in its text are removed at
 * construction and the marked letter's position kept. A left click released inside it, or Space or
 * Return while it is focused, runs the callback through click(). paintEvent draws the label as
 * usual, then the mnemonic underline and, when focused, a dotted frame; the focus handlers only
 * repaint so that frame appears and goes.
 */
#include "app/TextButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// The text without its '&' marks ("&&" stands for one '&'), and where the
// marked letter is.
std::pair<QString, int> withoutMark(const QString& text)
{
    QString plain;
    int mark = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // For "Save && &Quit", "&&" yields one '&' and "&Q" marks Q at index 7 of "Save & Quit". A
        // '&' at the very end is kept as text, and only the first marked letter is remembered.
        if (text.at(i) == u'&' && i + 1 < text.size()) {
            ++i;
            if (text.at(i) != u'&' && mark < 0)
                mark = int(plain.size());
        }
        plain.append(text.at(i));
    }
    return {plain, mark};
}

} // namespace

TextButton::TextButton(QWidget* parent, const QString& name, const QString& text, std::function<void()> onClick)
    : QLabel(parent)
    , m_onClick(std::move(onClick))
{
    const auto [plain, mark] = withoutMark(text);
    setText(plain);
    m_mnemonic = mark;
    setObjectName(name);
    setAccessibleName(plain);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

void TextButton::click()
{
    // A disabled button ignores every click, including direct calls to click().
    if (isEnabled() && m_onClick)
        m_onClick();
}

void TextButton::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing outside the button after pressing on it does not click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

void TextButton::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Keypad Enter carries KeypadModifier, so that modifier alone is accepted too.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            click();
            return;
        }
    }
    // Other keys go on to the panel, which answers its own letters.
    event->ignore();
}

void TextButton::focusInEvent(QFocusEvent* event)
{
    QLabel::focusInEvent(event);
    update();
}

void TextButton::focusOutEvent(QFocusEvent* event)
{
    QLabel::focusOutEvent(event);
    update();
}

void TextButton::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    const bool focused = hasFocus();
    if (m_mnemonic < 0 && !focused)
        return;
    QPainter painter(this);
    const QColor ink = palette().color(foregroundRole());
    const QFontMetrics fm(font());
    const QRect room = contentsRect();
    const int textWidth = fm.horizontalAdvance(text());
    // The text's left edge follows the alignment: centred text 80 pixels wide in 100 pixels of
    // room starts 10 pixels in.
    const int left = room.left() + (alignment() & Qt::AlignHCenter ? (room.width() - textWidth) / 2
                                    : alignment() & Qt::AlignRight  ? room.width() - textWidth
                                                                    : 0);
    const int top = room.top() + (alignment() & Qt::AlignVCenter ? (room.height() - fm.height()) / 2
                                  : alignment() & Qt::AlignBottom ? room.height() - fm.height()
                                                                  : 0);
    if (m_mnemonic >= 0) {
        // Under the letter, a pen's width beneath the baseline.
        const int x = left + fm.horizontalAdvance(text().left(m_mnemonic));
        const int width = fm.horizontalAdvance(text().at(m_mnemonic));
        // The underline sits at least one pixel below the baseline, even when the font reports no
        // underline position.
        const int y = top + fm.ascent() + qMax(1, fm.underlinePos());
        painter.fillRect(QRect(x, y, width, qMax(1, fm.lineWidth())), ink);
    }
    if (focused) {
        painter.setPen(QPen(ink, 1, Qt::DotLine));
        // The frame is shrunk by one pixel so its right and bottom edges fall inside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace zarn
