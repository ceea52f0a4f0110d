#pragma once

#include "app/TextButton.h"
#include "users/Session.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace zarn {

class ZARN_IFace;

// A small confirmation panel of the frame: a question and the text
// buttons YES and NO. Its load places it, sets "Awaiting Input" and
// disables the console.
class ConfirmPanel : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfirmPanel)

public:
    void B_YES_Click();
    void B_NO_Click();

protected:
    struct Layout
    {
        const char* name;
        int width;
        QString question;
        QRect label; // twips
        QPoint yes;
        QPoint no;
    };
    ConfirmPanel(QWidget* frame, const Layout& layout);
    virtual void confirmed() = 0;
    void unload();
};

// "Are you sure you wish to log off?"
class LogOffPanel final : public ConfirmPanel
{
    Q_OBJECT

public:
    explicit LogOffPanel(QWidget* frame);

protected:
    void confirmed() override;
};

// Who logs the user off: the user (YES on the log-off panel) or the idle
// time, when nobody is there to read a message.
enum class LogOffBy { User, IdleTime };

// Log-off after its question: the settings saved, the sign-in form shown,
// the account let go, Zarn's text off the clipboard, `panel` (the question's
// panel, if any) closed and the frame hidden.
void logOff(QWidget* frame, QWidget* panel, LogOffBy by);

// The one end of the signed-in user's session, whatever ends it: the
// settings are stored (a failure said, or logged when nobody is there),
// sync stops, the rotating backup is kept, the session's listeners finish,
// the account and its data key are let go, and what the session's windows
// copied leaves with it. Nothing happens while nobody is signed in.
void endConsoleSession(SessionEnd reason);

// "Are you sure you wish to Exit ZARN?"
class ExitPanel final : public ConfirmPanel
{
    Q_OBJECT

public:
    explicit ExitPanel(QWidget* frame);

protected:
    void confirmed() override;
};

// The title panel: the new console title, stored by OK.
class TitlePanel final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TitlePanel)

public:
    TitlePanel(QWidget* frame, ZARN_IFace* console);
    void B_OK_Click();
    // Escape: closes the panel and keeps the old title.
    void cancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ZARN_IFace* m_console;
    QLineEdit* m_newCaption;
};

// A panel's text button, red, in Arial of `points`, with its top-left corner
// at `topLeft` twips; '&' in `text` marks the letter underlined (the key
// that presses it on its panel).
TextButton* makeTextButton(QWidget* panel, const QString& name, const QString& text, QPoint topLeft,
                       std::function<void()> onClick, double points = 20.25);

// Places a panel where the frame shows its panels, in front.
void placePanel(QWidget* panel);

// Stands in for a record keeper that is not part of this build: an empty
// form with a close button.
QWidget* makePlaceholderKeeper(QWidget* frame, const QString& caption);

} // namespace zarn
