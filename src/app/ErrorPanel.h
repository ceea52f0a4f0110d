#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

namespace zarn {

class TextButtonHover;

// The error panel: a red-on-black child of the frame that shows an input
// error while the record keeper that caused it takes no input.
class ErrorPanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ErrorPanel)

public:
    explicit ErrorPanel(QWidget* parent);
    void setMessage(const QString& text);
    QString message() const;

    // Click on `B_OK`; Return, Enter, Escape and Space do the same.
    void B_OK_Click();

    // The record keeper that takes no input while the panel shows; it is
    // enabled again by OK.
    void cover(QWidget* form);

private:
    QPointer<QWidget> m_covered;
    QLabel* m_errMsg;
    QLabel* m_ok;
    TextButtonHover* m_hover;
};

// Shows `message` in the error panel and returns at once: the "error" cue,
// the open memo pad, address book or to-do list disabled (the log book
// stays as it is), the status "Error".
void ShowError(const QString& message);

// The open error panel, or null.
ErrorPanel* errorPanel();

} // namespace zarn
