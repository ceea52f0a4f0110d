/*
 * Lights picture buttons and recolours text buttons as the mouse moves over a form. HoverScheme
 * keeps a table of registered buttons, each with its lit and normal bitmaps and a flag, plus
 * neutral areas; its event filter sends each mouse move either to a button's handling or to a
 * neutral area's reset and clear. The flags are the shared state: a set flag both marks the lit
 * button and shields it from ClearButtons. TextButtonHover is a simpler filter that only switches
 * label colours between green and red.
 */
#include "app/HoverScheme.h"

#include "app/Cues.h"
#include "app/FormKit.h"
#include "app/ImageButton.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

HoverScheme::HoverScheme(QObject* parent, std::function<bool()> mayLight)
    : QObject(parent)
    , m_mayLight(std::move(mayLight))
{
}

// Mouse tracking is needed so that MouseMove arrives without a button held down.
void HoverScheme::watch(QWidget* w)
{
    w->setMouseTracking(true);
    w->installEventFilter(this);
    // Lists and text boxes receive the mouse on their viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
        area->viewport()->setMouseTracking(true);
        area->viewport()->installEventFilter(this);
    }
}

void HoverScheme::addButton(ImageButton* button, const QString& lit, const QString& normal,
                            std::function<bool()> keep)
{
    // Every button starts with its flag clear and without a move handler.
    m_buttons.append({button, lit, normal, std::move(keep), {}, false});
    watch(button);
}

void HoverScheme::addNeutral(QWidget* area, Order order, std::function<void()> after)
{
    m_neutrals.append({area, order, std::move(after)});
    watch(area);
}

void HoverScheme::setMoveHandler(ImageButton* button, std::function<void()> handler)
{
    // A button that was never added is silently ignored.
    if (Button* b = find(button))
        b->moveHandler = std::move(handler);
}

// A linear search by pointer. The returned pointer points into m_buttons, so it is only good until
// the next addButton.
HoverScheme::Button* HoverScheme::find(const QObject* w)
{
    for (Button& b : m_buttons)
        if (b.button == w)
            return &b;
    return nullptr;
}

const HoverScheme::Button* HoverScheme::find(const QObject* w) const
{
    for (const Button& b : m_buttons)
        if (b.button == w)
            return &b;
    return nullptr;
}

void HoverScheme::ClearButtons()
{
    for (Button& b : m_buttons) {
        // A lit button keeps its flag, so the reset never undoes the lighting that light() has
        // just done.
        if (b.flag || (b.keep && b.keep()))
            continue;
        b.button->setBitmap(b.normal);
    }
}

void HoverScheme::clearFlags()
{
    for (Button& b : m_buttons)
        b.flag = false;
}

void HoverScheme::hoverButton(ImageButton* button)
{
    const Button* b = find(button);
    // A set flag means the button is already lit, so a second move over it neither replays the cue
    // nor redraws it.
    if (!b || b->flag || !m_mayLight())
        return;
    light(button);
}

void HoverScheme::light(ImageButton* button)
{
    PlayCue(u"moveover"_s);
    // The flags are cleared first and the button's own flag is set before ClearButtons, so the
    // reset puts every other button back to normal and skips this one.
    clearFlags();
    if (Button* b = find(button)) {
        b->flag = true;
        b->button->setBitmap(b->lit);
    }
    ClearButtons();
}

bool HoverScheme::flag(const ImageButton* button) const
{
    const Button* b = find(button);
    return b && b->flag;
}

void HoverScheme::setFlag(const ImageButton* button, bool on)
{
    if (Button* b = find(button))
        b->flag = on;
}

QList<ImageButton*> HoverScheme::litButtons() const
{
    QList<ImageButton*> out;
    for (const Button& b : m_buttons)
        if (b.flag)
            out.append(b.button);
    return out;
}

bool HoverScheme::eventFilter(QObject* watched, QEvent* event)
{
    // Every path returns false, so the watched widgets still receive their moves.
    if (event->type() != QEvent::MouseMove || moveIsOverChild(watched, event))
        return false;
    QObject* target = watched;
    // A viewport stands for its list or text box.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(watched->parent());
        area && area->viewport() == watched)
        target = area;
    if (Button* b = find(target)) {
        // A disabled button neither lights nor runs its move handler.
        if (!b->button->isEnabled())
            return false;
        if (b->moveHandler)
            b->moveHandler();
        else
            hoverButton(b->button);
        return false;
    }
    for (const Neutral& n : m_neutrals) {
        if (n.area != target)
            continue;
        // With button A lit, ResetThenClear leaves A's picture on the first move, because its flag
        // still shields it, and only clears the flag. The next move then resets A. ClearThenReset
        // returns A to normal on the first move.
        if (n.order == Order::ResetThenClear) {
            ClearButtons();
            clearFlags();
        } else {
            clearFlags();
            ClearButtons();
        }
        if (n.after)
            n.after();
        break;
    }
    return false;
}

TextButtonHover::TextButtonHover(QObject* parent)
    : QObject(parent)
{
}

void setLabelColor(QLabel* label, const QColor& color)
{
    QPalette p = label->palette();
    // Returning early skips setPalette, and with it a repaint, on each move while the colour is
    // already right.
    if (p.color(QPalette::WindowText) == color)
        return;
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
}

bool moveIsOverChild(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    const auto* move = static_cast<QMouseEvent*>(event);
    QWidget* child = widget->childAt(move->position().toPoint());
    // A scroll area's viewport is its own child, so it does not count as a child control: a move
    // over it is still a move over the list or text box.
    return child && !(qobject_cast<QAbstractScrollArea*>(widget)
                      && child == static_cast<QAbstractScrollArea*>(widget)->viewport());
}

void TextButtonHover::addButton(QLabel* button)
{
    m_buttons.append(button);
    button->setMouseTracking(true);
    button->installEventFilter(this);
}

void TextButtonHover::addResetArea(QWidget* area)
{
    m_resetAreas.append(area);
    area->setMouseTracking(true);
    area->installEventFilter(this);
}

bool TextButtonHover::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseMove || moveIsOverChild(watched, event))
        return false;
    for (QLabel* b : m_buttons) {
        if (b == watched) {
                // The button turns green on every move over it. Only a reset area turns it back to
                // red.
                setLabelColor(b, Colors::Green);
            return false;
        }
    }
    for (QWidget* w : m_resetAreas) {
        if (w == watched) {
                for (QLabel* b : m_buttons)
                setLabelColor(b, Colors::Red);
            return false;
        }
    }
    return false;
}

} // namespace zarn
