#include "platform/WindowPlace.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace zarn {

QRect fitInside(const QRect& frame, const QRect& available)
{
    QPoint topLeft = frame.topLeft();
    if (topLeft.x() + frame.width() > available.x() + available.width())
        topLeft.setX(available.x() + available.width() - frame.width());
    if (topLeft.y() + frame.height() > available.y() + available.height())
        topLeft.setY(available.y() + available.height() - frame.height());
    topLeft.setX(qMax(topLeft.x(), available.x()));
    topLeft.setY(qMax(topLeft.y(), available.y()));
    return QRect(topLeft, frame.size());
}

namespace {

QScreen* screenFor(const QWidget* window, QPoint point)
{
    if (QScreen* screen = QGuiApplication::screenAt(point))
        return screen;
    if (window->screen())
        return window->screen();
    return QGuiApplication::primaryScreen();
}

// Fits `window` on its screen with its frame as it is, or, before the window
// manager has framed it, with a title bar of the usual height.
void fit(QWidget* window)
{
    // The frame's top left corner is where the window was moved to; the
    // title bar pushes the rest down.
    QRect frame = window->frameGeometry();
    if (frame == window->geometry() && !window->isVisible()
        && !(window->windowFlags() & Qt::FramelessWindowHint))
        frame.setBottom(frame.bottom() + window->style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QScreen* screen = screenFor(window, frame.center());
    if (!screen)
        return;
    const QRect fitted = fitInside(frame, screen->availableGeometry());
    if (fitted.topLeft() != frame.topLeft())
        window->move(window->pos() + (fitted.topLeft() - frame.topLeft()));
}

// Checks the place again once the window is shown: the frame the window
// manager gives may be taller than guessed.
class KeepOnScreen final : public QObject
{
public:
    explicit KeepOnScreen(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            QPointer<QWidget> window = m_window;
            QTimer::singleShot(0, this, [window] {
                if (window && window->isVisible())
                    fit(window);
            });
        }
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

void placeOnScreen(QWidget* window, QPoint wanted)
{
    window->move(wanted);
    fit(window);
    if (!window->findChild<KeepOnScreen*>(QString(), Qt::FindDirectChildrenOnly))
        new KeepOnScreen(window);
}

} // namespace zarn
