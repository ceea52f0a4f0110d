#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QTextEdit;

namespace zarn {

class TextButton;

// The help window: the sections of the README for users, shipped beside
// the program as help.md (Installation::helpFile) and shown as formatted
// text in the console's colours. Ctrl+F opens a find box whose Return or
// F3 finds the next match, from the top again after the last one; ABOUT
// shows what Zarn is and what it runs on; Escape closes the find box, then
// the window. It is a window of its own, so that the sign-in form can
// show it as well as the console.
class ALERT_Help final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ALERT_Help)

public:
    ALERT_Help();

    // Shows the find box with the focus in it.
    void showFind();
    // Selects the next match of the find box's text after the text cursor,
    // wrapping around to the top; false, and the note says so, when the
    // text holds none.
    bool findNext();
    void B_About_Click();
    // Escape: the find box first, when it shows, then the window.
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load();

    QTextEdit* m_text;
    QLabel* m_findLabel;
    QLineEdit* m_find;
    QLabel* m_findNote;
};

// The About box of the help window: Zarn's name and version, its licence,
// the data folder and the libraries it runs on.
class ALERT_About final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ALERT_About)

public:
    explicit ALERT_About(QWidget* parent);

    // What the box says, line by line.
    static QString text();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Opens the help window, or brings the open one to the front with the
// focus in its text.
ALERT_Help* showHelp();
// The open help window, or null.
ALERT_Help* openHelp();

// F1 in any window of the program opens the help (not while a message box
// waits for an answer: the help could not be used behind it).
void installHelpKey();

} // namespace zarn
