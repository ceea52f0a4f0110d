#pragma once

#include <QLabel>

#include <functional>

namespace zarn {

// A panel's red word that is a button: pressed by a left click, by Space or
// Return while it has the focus (which Tab gives it), and shown to screen
// readers as a push button named by its word. The letter whose key presses
// it on its panel is underlined; the focus shows as a dotted frame.
class TextButton final : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TextButton)

public:
    // `text` marks the underlined letter with '&' ("&Export"), as Qt's own
    // buttons do; the word shown and read is the text without it.
    TextButton(QWidget* parent, const QString& name, const QString& text, std::function<void()> onClick);

    void click();
    // The position of the underlined letter in text(), or -1.
    int mnemonicIndex() const { return m_mnemonic; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<void()> m_onClick;
    int m_mnemonic = -1;
};

} // namespace zarn
