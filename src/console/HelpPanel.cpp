/*
 * The help window and its about box, with F1 opening the help from anywhere in the application.
 * showHelp keeps at most one help window alive through a guarded pointer that clears itself when
 * the window, which deletes itself on close, is destroyed. The window loads the help Markdown when
 * it is built, colours its headings, and offers a find bar that searches forward and wraps to the
 * top. Both windows take their keys through their own event filters, and the about box consumes
 * Escape and Return so they close only the box. installHelpKey needs the application object to
 * exist, since it parents its filter to qApp.
 */
#include "console/HelpPanel.h"

#include "app/Cues.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/Services.h"
#include "app/TextButton.h"
#include "console/Panels.h"
#include "interop/LazyLibraries.h"
#include "platform/Twips.h"

#include <sodium.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

namespace {

// Cleared by QPointer once the help window is destroyed on close, so the next showHelp builds a
// fresh one.
QPointer<ALERT_Help> g_help;

// The help file's Markdown, or, in `problem`, why there is none.
QString helpMarkdown(QString* problem)
{
    // On failure the returned string is empty and `problem` holds the message; on success
    // `problem` is left untouched, so the caller must pass it in empty.
    const QString path = installation().helpFile;
    QFile file(path);
    if (!file.exists()) {
        *problem = u"The help file %1 is missing. It is installed with Zarn: installing Zarn again brings it back."_s
                       .arg(path);
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = u"The help file %1 cannot be read: %2."_s.arg(path, file.errorString());
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Headings in the colours the console gives its captions; the text itself
// takes the view's colour.
void colourHeadings(QTextDocument* document)
{
    // Runs after the text is set, so a plain-text problem message has no heading levels and keeps
    // the view's colour.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const int level = block.blockFormat().headingLevel();
        if (level == 0)
            continue;
        QTextCursor cursor(block);
        // BlockUnderCursor takes the whole heading block, and merging changes only the colour,
        // keeping the bold and size the Markdown gave it.
        cursor.select(QTextCursor::BlockUnderCursor);
        QTextCharFormat format;
        // Levels 1 and 2 are yellow and deeper levels light blue; for example, a "### Import"
        // heading (level 3) is light blue.
        format.setForeground(level <= 2 ? Colors::Yellow : Colors::LightBlue);
        cursor.mergeCharFormat(format);
    }
}

bool isKey(QEvent* event, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* press = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked out so that keypad Enter matches like the main Enter key. Any
    // other extra modifier makes it no match, so Ctrl+Shift+F is not Ctrl+F.
    const Qt::KeyboardModifiers pressed = press->modifiers() & ~Qt::KeypadModifier;
    return press->key() == key && pressed == modifiers;
}

// F1 anywhere, as an event filter on the application.
class HelpKey final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only presses aimed at a widget count, and none while a modal window is open, so F1
        // cannot bring the help up over a modal question. Returning true consumes the F1.
        if (isKey(event, Qt::Key_F1) && watched->isWidgetType() && !QApplication::activeModalWidget()) {
            showHelp();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// With no parent and Qt::Window the help is a top-level window of its own; deleting on close is
// what lets g_help drop back to null.
ALERT_Help::ALERT_Help()
    : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(u"ALERT_Help"_s);
    setWindowTitle(u"ZARN Help"_s);
    // Sizes and positions throughout are given in twips and converted by twips and twipsRect.
    setFixedSize(twips(9600), twips(8160));
    setColors(this, Colors::Yellow);

    auto* title = makeLabel(this, u"Label1"_s, u"ZARN Help"_s, 150, 90, 3000, 480, Colors::Yellow,
                            formFont(u"Arial"_s, 18, true), Align::Left, true);
    auto* find = makeTextButton(this, u"B_Find"_s, u"FIND"_s, QPoint(6090, 120), [this] { showFind(); }, 15.75);
    auto* about = makeTextButton(this, u"B_About"_s, u"ABOUT"_s, QPoint(7050, 120), [this] { B_About_Click(); }, 15.75);
    auto* close = makeTextButton(this, u"B_Close"_s, u"CLOSE"_s, QPoint(8370, 120), [this] { cancel(); }, 15.75);
    find->setAccessibleDescription(u"Finds a word in the help. Shortcut: Ctrl+F; F3 finds the next one."_s);
    about->setAccessibleDescription(u"Shows Zarn's version, licence, data folder and libraries."_s);
    close->setAccessibleDescription(u"Closes the help. Shortcut: Escape."_s);

    m_text = new QTextEdit(this);
    m_text->setObjectName(u"HelpText"_s);
    m_text->setGeometry(twipsRect(150, 630, 9300, 6870));
    m_text->setReadOnly(true);
    // The text cursor stays: the keys read and select the text, and a
    // match found is shown selected.
    m_text->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse
                                    | Qt::LinksAccessibleByKeyboard | Qt::LinksAccessibleByMouse);
    // Tab moves on along the tab chain instead of being taken by the text view.
    m_text->setTabChangesFocus(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(formFont(u"Arial"_s, 11.25));
    setColors(m_text, Colors::Orange);
    setColors(m_text->viewport(), Colors::Orange);
    QPalette palette = m_text->palette();
    palette.setColor(QPalette::Link, Colors::Cyan);
    palette.setColor(QPalette::Highlight, Colors::LightBlue);
    palette.setColor(QPalette::HighlightedText, Colors::Black);
    m_text->setPalette(palette);
    m_text->setAccessibleName(u"Help text"_s);
    m_text->setAccessibleDescription(u"Ctrl+F finds a word; Escape closes the help."_s);

    m_findLabel = makeLabel(this, u"FindLabel"_s, u"Find:"_s, 150, 7620, 720, 390, Colors::Yellow,
                            formFont(u"Arial"_s, 14.25));
    m_find = makeLineEdit(this, u"FindText"_s, 900, 7590, 3300, 420, Colors::Pink, formFont(u"Arial"_s, 12), true);
    m_find->setAccessibleName(u"Find in help"_s);
    m_find->setAccessibleDescription(u"Return or F3 finds the next match; Escape closes the find box."_s);
    m_findNote = makeFittingLabel(this, u"FindNote"_s, QString(), 4350, 7650, 5100, 360, Colors::LightBlue,
                                  formFont(u"Arial"_s, 11.25));
    // The find bar starts hidden; showFind shows it and cancel hides it again.
    m_findLabel->hide();
    m_find->hide();
    m_findNote->hide();

    auto* hover = new TextButtonHover(this);
    for (TextButton* button : {find, about, close})
        hover->addButton(button);
    hover->addResetArea(this);
    hover->addResetArea(title);

    // The window, the text, the find box and the three buttons all send their keys through
    // eventFilter, so Escape, Ctrl+F and F3 work wherever the focus is in the window.
    for (QWidget* w : {static_cast<QWidget*>(this), static_cast<QWidget*>(m_text), static_cast<QWidget*>(m_find),
                       static_cast<QWidget*>(find), static_cast<QWidget*>(about), static_cast<QWidget*>(close)})
        w->installEventFilter(this);
    setTabChain({m_text, m_find, find, about, close});
    setAccessibleName(u"Zarn Help"_s);
    setAccessibleDescription(u"How to use Zarn. Ctrl+F finds a word; Escape closes the help."_s);

    // Runs last, once m_text exists.
    load();
}

void ALERT_Help::load()
{
    QString problem;
    const QString markdown = helpMarkdown(&problem);
    // The message as it is: a path is no Markdown.
    if (!problem.isEmpty())
        m_text->setPlainText(problem);
    else
        m_text->document()->setMarkdown(markdown);
    colourHeadings(m_text->document());
    // Leaves the cursor at the top, so the first search starts from the beginning.
    m_text->moveCursor(QTextCursor::Start);
}

void ALERT_Help::showFind()
{
    m_findLabel->show();
    m_find->show();
    m_findNote->show();
    m_find->setFocus();
    m_find->selectAll();
}

bool ALERT_Help::findNext()
{
    const QString word = m_find->text().trimmed();
    if (word.isEmpty()) {
        m_findNote->setText(u"Type a word to find."_s);
        return false;
    }
    // QTextEdit::find searches forward from the current cursor and selects the match, so repeated
    // calls step through the matches one after another.
    bool found = m_text->find(word);
    bool wrapped = false;
    if (!found) {
        // From the top again; the cursor stays where it was when the text
        // holds no match at all.
        const QTextCursor before = m_text->textCursor();
        m_text->moveCursor(QTextCursor::Start);
        found = m_text->find(word);
        // True only when the search from the top succeeds. For example, with the cursor past the
        // last "backup", F3 selects the first one and the note says it started from the top again.
        wrapped = found;
        if (!found)
            m_text->setTextCursor(before);
    }
    if (!found) {
        PlayCue(u"error"_s);
        m_findNote->setText(u"\"%1\" is not in the help."_s.arg(word));
    } else {
        m_findNote->setText(wrapped ? u"Found from the top again; F3 finds the next."_s
                                    : u"Found; F3 finds the next."_s);
    }
    return found;
}

void ALERT_Help::B_About_Click()
{
    // Parented to the help window and window-modal, so it blocks only the help; it deletes itself
    // on close.
    auto* box = new ALERT_About(this);
    box->show();
    box->setFocus();
}

void ALERT_Help::cancel()
{
    // The first Escape closes an open find bar and returns the focus to the text; a second Escape
    // closes the window.
    if (m_find->isVisible()) {
        m_findLabel->hide();
        m_find->hide();
        m_findNote->hide();
        m_text->setFocus();
        return;
    }
    close();
}

bool ALERT_Help::eventFilter(QObject* watched, QEvent* event)
{
    if (isKey(event, Qt::Key_Escape)) {
        cancel();
        return true;
    }
    if (isKey(event, Qt::Key_F, Qt::ControlModifier)) {
        showFind();
        return true;
    }
    if (isKey(event, Qt::Key_F3)) {
        // F3 with a hidden or blank find box opens the find bar instead of searching.
        if (m_find->isVisible() && !m_find->text().trimmed().isEmpty())
            findNext();
        else
            showFind();
        return true;
    }
    // Return searches only from the find box; elsewhere it keeps its usual meaning.
    if (watched == m_find && (isKey(event, Qt::Key_Return) || isKey(event, Qt::Key_Enter))) {
        findNext();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

ALERT_About::ALERT_About(QWidget* parent)
    : QWidget(parent, Qt::Dialog)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    setObjectName(u"ALERT_About"_s);
    setWindowTitle(u"About ZARN"_s);
    setFixedSize(twips(7200), twips(3900));
    setColors(this, Colors::Yellow);

    auto* name = makeLabel(this, u"Label1"_s, u"ZARN v%1"_s.arg(QString::fromLatin1(ZARN_VERSION)), 240, 120, 4500,
                           540, Colors::Yellow, formFont(u"Arial"_s, 20.25, true), Align::Left, true);
    auto* details = makeLabel(this, u"AboutText"_s, text(), 240, 720, 6720, 2520, Colors::Orange,
                              formFont(u"Arial"_s, 11.25), Align::Left, false, true);
    details->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* ok = makeTextButton(this, u"B_OK"_s, u"OK"_s, QPoint(6240, 3300), [this] { close(); });
    ok->setAccessibleDescription(u"Closes the box. Return or Escape closes it too."_s);
    auto* hover = new TextButtonHover(this);
    hover->addButton(ok);
    hover->addResetArea(this);
    hover->addResetArea(name);
    hover->addResetArea(details);
    setAccessibleName(u"About ZARN"_s);
    setAccessibleDescription(text());
    installEventFilter(this);
    ok->installEventFilter(this);
    setTabChain({ok});
    // The focus proxy makes the setFocus call in B_About_Click land on the OK button.
    setFocusProxy(ok);
}

QString ALERT_About::text()
{
    // lazyLibraryVersion gives an empty string for a library that has not been loaded yet, so the
    // text names the library with a note instead of a version.
    const auto lazy = [](LazyLibrary library, const QString& name) {
        const QString version = lazyLibraryVersion(library);
        return version.isEmpty() ? u"%1 (loaded when first needed)"_s.arg(name) : version;
    };
    return u"Version %1\n"
           "Licence: %2\n"
           "Data folder: %3\n"
           "Libraries: Qt %4, libsodium %5, %6, %7"_s
        .arg(QString::fromLatin1(ZARN_VERSION), QString::fromUtf8(ZARN_LICENCE), installation().dataPath,
             QString::fromLatin1(qVersion()), QString::fromLatin1(sodium_version_string()),
             lazy(LazyLibrary::ICalendar, u"libical"_s), lazy(LazyLibrary::Archive, u"libarchive"_s));
}

bool ALERT_About::eventFilter(QObject* watched, QEvent* event)
{
    // The help window's keys stay with the help window: Escape here closes
    // only the box.
    if (isKey(event, Qt::Key_Escape) || isKey(event, Qt::Key_Return) || isKey(event, Qt::Key_Enter)) {
        close();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

ALERT_Help* showHelp()
{
    // An open help window is reused and brought forward instead of a second one being made.
    if (!g_help)
        g_help = new ALERT_Help;
    g_help->show();
    g_help->raise();
    g_help->activateWindow();
    // Finds the text view by the object name the constructor gave it.
    g_help->findChild<QTextEdit*>(u"HelpText"_s)->setFocus();
    return g_help;
}

ALERT_Help* openHelp()
{
    // Null when no help window is open; unlike showHelp, it never creates one.
    return g_help;
}

void installHelpKey()
{
    // The static guard installs the filter once however often this is called; with qApp as its
    // parent, the filter lives as long as the application.
    static HelpKey* key = nullptr;
    if (!key) {
        key = new HelpKey(qApp);
        qApp->installEventFilter(key);
    }
}

} // namespace zarn
