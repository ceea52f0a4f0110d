#pragma once

#include <QLabel>

namespace zarn {

// A picture that acts as a button: shows a bitmap of the graphics folder
// by file name, reports clicks, and reports mouse moves to the hover
// scheme. Space or Return clicks it when it has the keyboard focus.
class ImageButton final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageButton)

public:
    // Placed at (left, top, width, height) in twips; the picture is
    // stretched to that size.
    ImageButton(QWidget* parent, const QString& name, int left, int top, int width, int height,
                const QString& fileName = QString());

    void setBitmap(const QString& fileName);
    const QString& bitmapName() const { return m_bitmap; }

Q_SIGNALS:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString m_bitmap;
    bool m_pressed = false;
    bool m_keyboardFocus = false;
};

} // namespace zarn
