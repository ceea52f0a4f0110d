#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QLabel;
class QWidget;

namespace zarn {

class ImageButton;

// The one hover engine. Each form configures it with its own table: the
// lightable buttons with their lit and normal bitmaps, in the order in
// which the reset routine (`ClearButtons`) restores them, and its neutral
// areas, each with its own order of reset and clear.
//
// A button lights when the mouse moves onto it while its flag is clear and
// lighting is allowed: the "moveover" cue, all flags cleared, its own flag
// set, its lit bitmap, then every other button reset. A neutral area
// resets and clears (or clears and resets); because the reset skips
// buttons whose flag is set, reset-then-clear keeps a lit button until the
// second move.
class HoverScheme final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HoverScheme)

public:
    enum class Order { ResetThenClear, ClearThenReset };

    // `mayLight` decides whether lighting happens now (the animation
    // setting, and on the console no open record keeper).
    HoverScheme(QObject* parent, std::function<bool()> mayLight);

    // Adds a lightable button; the order of adding is the reset order.
    // `keep`, when given, keeps the button's picture during a reset while
    // it returns true (the address book's selected sort key).
    void addButton(ImageButton* button, const QString& lit, const QString& normal,
                   std::function<bool()> keep = {});

    // Moves over `area` reset and clear in `order`, then run `after`.
    void addNeutral(QWidget* area, Order order, std::function<void()> after = {});

    // Replaces the standard handling of moves over `button` (the address
    // book's sort buttons).
    void setMoveHandler(ImageButton* button, std::function<void()> handler);

    // The form's reset routine (`ClearButtons`) and clear routine
    // (`ClearButtonBooleans` / `ClearLights`).
    void ClearButtons();
    void clearFlags();

    // Lights `button` if its flag is clear and lighting is allowed.
    void hoverButton(ImageButton* button);
    // Lights `button` unconditionally (steps after the tests).
    void light(ImageButton* button);

    bool flag(const ImageButton* button) const;
    void setFlag(const ImageButton* button, bool on);
    // The buttons whose flag is set.
    QList<ImageButton*> litButtons() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Button
    {
        ImageButton* button;
        QString lit;
        QString normal;
        std::function<bool()> keep;
        std::function<void()> moveHandler;
        bool flag = false;
    };
    struct Neutral
    {
        QWidget* area;
        Order order;
        std::function<void()> after;
    };
    Button* find(const QObject* w);
    const Button* find(const QObject* w) const;
    void watch(QWidget* w);

    std::function<bool()> m_mayLight;

    QList<Button> m_buttons;
    QList<Neutral> m_neutrals;
};

// The small panels' text buttons: red normally, green under the mouse.
// Moves over a text button turn it green; moves over a reset area turn
// every text button red; other areas do nothing.
class TextButtonHover final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextButtonHover)

public:
    explicit TextButtonHover(QObject* parent);
    void addButton(QLabel* button);
    void addResetArea(QWidget* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<QLabel*> m_buttons;
    QList<QWidget*> m_resetAreas;
};

void setLabelColor(QLabel* label, const QColor& color);

// True when a mouse move that reached `watched` happened over one of its
// child controls: a move that a control ignores travels on to its parent,
// but a form's own move handler is only for its background.
bool moveIsOverChild(QObject* watched, QEvent* event);

} // namespace zarn
