#pragma once

#include <QClipboard>
#include <QObject>
#include <QString>

namespace zarn {

// Zarn's text on the clipboard and on the selection (the PRIMARY selection
// that selecting with the mouse fills on X11): what the program's windows
// put on either is remembered, and endSession() takes it off again at
// log-off, at the idle sign-out and at exit, unless something else was
// copied since. The record keepers copy through their text boxes' own Copy,
// Cut and mouse selection, so the watch follows the clipboard's changes
// rather than the copies. A change is Zarn's when the platform says this
// program owns the new content, or when the new text is what one of Zarn's
// text boxes has selected (a platform that keeps the clipboard inside the
// program names no owner).
class CopyWatch final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CopyWatch)

public:
    // Starts watching; once per program, later calls do nothing.
    static void start();
    // Zarn put `text` there itself (a view's "copy all").
    static void copied(const QString& text, QClipboard::Mode mode = QClipboard::Clipboard);
    // Takes Zarn's text off the clipboard and the selection, each where
    // nothing else was copied since, and forgets it.
    static void endSession();

private:
    explicit CopyWatch(QObject* parent);
    void changed(QClipboard::Mode mode);

    // Zarn's last text on the clipboard [0] and the selection [1]; null
    // when the last change was another program's.
    QString m_text[2];
};

} // namespace zarn
