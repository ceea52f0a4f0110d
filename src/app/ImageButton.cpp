#include "app/ImageButton.h"

#include "app/FormKit.h"
#include "platform/Twips.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace zarn {

ImageButton::ImageButton(QWidget* parent, const QString& name, int left, int top, int width,
                         int height, const QString& fileName)
    : QLabel(parent)
{
    setObjectName(name);
    setAccessibleName(name);
    setGeometry(twipsRect(left, top, width, height));
    setScaledContents(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    if (!fileName.isEmpty())
        setBitmap(fileName);
}

void ImageButton::setBitmap(const QString& fileName)
{
    if (fileName == m_bitmap)
        return;
    m_bitmap = fileName;
    setPixmap(bitmap(fileName));
}

void ImageButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void ImageButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressed && event->button() == Qt::LeftButton
                       && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (click)
        Q_EMIT clicked();
}

void ImageButton::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ImageButton::focusInEvent(QFocusEvent* event)
{
    // The focus mark shows only for focus that came from the keyboard.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QLabel::focusInEvent(event);
}

void ImageButton::paintEvent(QPaintEvent*)
{
    // Drawn as it is, also while its form is disabled.
    QPainter p(this);
    const QPixmap pm = pixmap();
    if (!pm.isNull())
        p.drawPixmap(rect(), pm);
    if (hasFocus() && m_keyboardFocus) {
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace zarn
