#pragma once

#include <QLabel>

namespace zarn {

// A picture that acts as a button: shows a bitmap of the graphics folder
// by file name, reports clicks, and reports mouse moves to the hover
// scheme. It is reached with Tab and takes the focus on a click, shows a
// focus mark when the keyboard brought the focus, and Space or Return
// clicks it.
//
// Screen readers see a push button named by its caption (the words its
// bitmap shows, in plain words: "Sign in", "Memo", "Log out"); a toggle
// shows as a check box with its state, and a choice among several (the
// address book's sort keys) as a radio button.
class ImageButton final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ImageButton)

public:
    enum class Kind { PushButton, CheckBox, RadioButton };

    // Placed at (left, top, width, height) in twips; the picture is
    // stretched to that size.
    ImageButton(QWidget* parent, const QString& name, int left, int top, int width, int height,
                const QString& fileName = QString());

    void setBitmap(const QString& fileName);
    const QString& bitmapName() const { return m_bitmap; }

    // The caption, by default the one that belongs to the bitmap (or the
    // control's name without its prefix when the bitmap has none).
    QString caption() const;
    void setCaption(const QString& caption);

    // What the button is, and whether it is on; by default both follow
    // from the bitmap ("soundtoggle_on.bmp" is a check box that is on).
    Kind kind() const { return m_kind; }
    bool isChecked() const { return m_checked; }

    // Clicks it as the mouse, Space or Return does.
    void click();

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
    QString m_caption;
    QString m_bitmapCaption;
    Kind m_kind = Kind::PushButton;
    bool m_checked = false;
    bool m_pressed = false;
    bool m_keyboardFocus = false;
};

} // namespace zarn
