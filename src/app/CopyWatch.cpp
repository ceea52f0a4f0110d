/*
 * Keeps, for the clipboard and the selection, the last text Zarn put there, using one watcher made
 * on demand under the application. The clipboard's changed signal updates the remembered text,
 * copied() records Zarn's own puts, and endSession() clears each mode still holding Zarn's text
 * and then forgets it.
 */
#include "app/CopyWatch.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocumentFragment>
#include <QTextEdit>

namespace zarn {

namespace {

QPointer<CopyWatch>& instance()
{
    // A QPointer turns null if the application deletes the watcher, so start() can then make a new
    // one.
    static QPointer<CopyWatch> watch;
    return watch;
}

int slot(QClipboard::Mode mode)
{
    // Selection maps to 1; the clipboard maps to 0.
    return mode == QClipboard::Selection ? 1 : 0;
}

bool zarnOwns(const QClipboard& clipboard, QClipboard::Mode mode)
{
    return mode == QClipboard::Selection ? clipboard.ownsSelection() : clipboard.ownsClipboard();
}

// What Zarn's text boxes have selected: what their Copy, Cut or a mouse
// selection put on the clipboard.
QStringList selectedTexts()
{
    QStringList out;
    const QWidgetList widgets = QApplication::allWidgets();
    // Only visible boxes count, and line edits only with normal echo, so a password box's
    // selection never claims a change as Zarn's.
    for (QWidget* w : widgets) {
        if (!w->isVisible())
            continue;
        QString text;
        if (auto* line = qobject_cast<QLineEdit*>(w); line && line->echoMode() == QLineEdit::Normal)
            text = line->selectedText();
        else if (auto* edit = qobject_cast<QTextEdit*>(w))
            text = edit->textCursor().selection().toPlainText();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            text = plain->textCursor().selection().toPlainText();
        if (!text.isEmpty())
            out.append(text);
    }
    return out;
}

} // namespace

CopyWatch::CopyWatch(QObject* parent) : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, &CopyWatch::changed);
}

void CopyWatch::start()
{
    if (!instance() && qApp)
        instance() = new CopyWatch(qApp);
}

void CopyWatch::changed(QClipboard::Mode mode)
{
    // Other modes, such as the find buffer, are not tracked.
    if (mode != QClipboard::Clipboard && mode != QClipboard::Selection)
        return;
    QString& ours = m_text[slot(mode)];
    const QClipboard& clipboard = *QGuiApplication::clipboard();
    if (zarnOwns(clipboard, mode)) {
        ours = clipboard.text(mode);
        return;
    }
    // Another program's text is read only when it may be Zarn's after all
    // (a clipboard keeper that took over Zarn's copy).
    ours = QString();
    const QStringList selected = selectedTexts();
    if (selected.isEmpty())
        return;
    const QString now = clipboard.text(mode);
    // Only an exact match with some visible box's selection counts as Zarn's.
    if (selected.contains(now))
        ours = now;
}

void CopyWatch::copied(const QString& text, QClipboard::Mode mode)
{
    // copied() may come before start(), so the watcher is made here if the application exists.
    start();
    if (CopyWatch* watch = instance())
        watch->m_text[slot(mode)] = text;
}

void CopyWatch::endSession()
{
    CopyWatch* watch = instance();
    if (!watch || !qApp)
        return;
    QClipboard& clipboard = *QGuiApplication::clipboard();
    for (const QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        if (mode == QClipboard::Selection && !clipboard.supportsSelection())
            continue;
        const QString ours = watch->m_text[slot(mode)];
        // Clears when the platform says Zarn owns the content, or when the text there equals
        // Zarn's remembered text. A null remembered text never matches, so another program's copy
        // stays.
        if (zarnOwns(clipboard, mode) || (!ours.isNull() && clipboard.text(mode) == ours))
            clipboard.clear(mode);
        // Clearing is a change of its own; afterwards nothing there is Zarn's.
        watch->m_text[slot(mode)] = QString();
    }
}

} // namespace zarn
