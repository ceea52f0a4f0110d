/*
 * Builds the console's small panels (the YES/NO questions for log-off and exit, the title panel
 * and a placeholder record keeper) and holds the routine that ends a signed-in session. Each panel
 * is a child of the frame that deletes itself on close, and placePanel puts every one at the same
 * spot in front. Loading a panel sets "Awaiting Input" and disables the console; the NO, Escape
 * and OK paths re-enable it, set Ready and close the panel. ConfirmPanel leaves YES to its
 * subclass's confirmed(), and both log-off and exit run endConsoleSession, which fixes the order
 * in which the session is taken down.
 */
#include "console/Panels.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "app/CopyWatch.h"
#include "app/Cues.h"
#include "app/ErrorPanel.h"
#include "app/FormKit.h"
#include "app/HoverScheme.h"
#include "app/ImageButton.h"
#include "app/Keepers.h"
#include "app/RecordKeeper.h"
#include "app/SignedIn.h"
#include "app/TextButton.h"
#include "app/Tray.h"
#include "console/DataPanel.h"
#include "console/SearchPanel.h"
#include "console/SyncRunner.h"
#include "console/ZARN_IFace.h"
#include "platform/Twips.h"
#include "users/UserProfile.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

TextButton* makeTextButton(QWidget* panel, const QString& name, const QString& text, QPoint topLeft,
                           std::function<void()> onClick, double points)
{
    // The font is set before adjustSize so the button's size fits the text as drawn in that font;
    // the position is converted from twips to pixels.
    auto* button = new TextButton(panel, name, text, std::move(onClick));
    button->setFont(formFont(u"Arial"_s, points));
    setLabelColor(button, Colors::Red);
    button->setAlignment(Qt::AlignCenter);
    button->move(twips(topLeft.x()), twips(topLeft.y()));
    button->adjustSize();
    return button;
}

void placePanel(QWidget* panel)
{
    // Every panel shares one spot, 1650 twips from the frame's left edge at its top; raise puts
    // the newest one above its siblings.
    panel->move(twips(1650), 0);
    panel->raise();
}

ConfirmPanel::ConfirmPanel(QWidget* frame, const Layout& layout)
    : QWidget(frame)
{
    // close() deletes the panel, so nothing may use it after unload or after either answer.
    setAttribute(Qt::WA_DeleteOnClose);
    // Every confirmation panel is 1035 twips high; only the width comes from the layout, and its
    // name is turned from Latin-1.
    setupChildForm(this, QString::fromLatin1(layout.name), layout.width, 1035);
    auto* label = makeLabel(this, u"Label1"_s, layout.question, layout.label.x(), layout.label.y(),
                            layout.label.width(), layout.label.height(), Colors::Red,
                            formFont(u"Arial"_s, 15.75), Align::Center, false, true);
    label->setAlignment(Qt::AlignCenter);
    auto* yes = makeTextButton(this, u"B_YES"_s, u"&YES"_s, layout.yes, [this] { B_YES_Click(); });
    auto* no = makeTextButton(this, u"B_NO"_s, u"&NO"_s, layout.no, [this] { B_NO_Click(); });
    auto* hover = new TextButtonHover(this);
    hover->addButton(yes);
    hover->addButton(no);
    hover->addResetArea(label);
    hover->addResetArea(this);
    // Return, Enter and Y answer YES; Escape and N answer NO.
    const auto yesKey = [this] { B_YES_Click(); };
    const auto noKey = [this] { B_NO_Click(); };
    answerKeys(this, {{Qt::Key_Return, yesKey}, {Qt::Key_Enter, yesKey}, {Qt::Key_Y, yesKey},
                      {Qt::Key_Escape, noKey}, {Qt::Key_N, noKey}});
    // The panel takes the focus when it shows: a screen reader reads the
    // question and how to answer it.
    setAccessibleName(layout.question);
    setAccessibleDescription(u"Return or Y answers yes; Escape or N answers no."_s);
    // Load.
    placePanel(this);
    setStatus(Caption::AwaitingInput);
    // With no console in the app state, nothing is disabled; B_NO re-enables it through
    // enableConsole.
    if (QWidget* console = appState().console)
        console->setEnabled(false);
}

void ConfirmPanel::unload()
{
    close();
}


void ConfirmPanel::B_YES_Click()
{
    // The panel neither closes nor re-enables the console here: confirmed() does it, as
    // LogOffPanel does by passing itself to logOff.
    confirmed();
}

void ConfirmPanel::B_NO_Click()
{
    PlayCue(u"processing"_s);
    enableConsole();
    setStatus(Caption::Ready);
    unload();
}

// Twips: a 6120-wide panel, the question at (525,150) sized 3720×750, and YES and NO side by side
// on the row at 285.
LogOffPanel::LogOffPanel(QWidget* frame)
    : ConfirmPanel(frame, {"ALERT_LogOffConf", 6120, u"Are you sure you wish to log off?"_s,
                           QRect(525, 150, 3720, 750), QPoint(4350, 285), QPoint(5370, 285)})
{
}

void LogOffPanel::confirmed()
{
    // parentWidget() is the frame the panel was built on; passing the panel lets logOff close it
    // once the session has ended.
    logOff(parentWidget(), this, LogOffBy::User);
}

void endConsoleSession(SessionEnd reason)
{
    if (!currentSession())
        return;
    // Log-off and exit save through SaveSettings; the idle path saves the four settings straight
    // to the profile so that a failure shows no message.
    if (reason != SessionEnd::Idle) {
        SaveSettings();
    } else {
        // Nobody is there to read a message: a failure goes to the log.
        const AppState& s = appState();
        if (const Status saved = userProfile().saveSettings({s.AnimationOn, s.SoundOn, s.DelConfOn, s.IdleMinutes});
            !saved.ok())
            qWarning("The settings of \"%s\" could not be saved: %s", qPrintable(signedInUser()),
                     qPrintable(saved.message()));
    }
    // A running sync stops first (it is waited for a few seconds): the
    // backup and the lock of the folder find every file complete.
    if (auto* sync = SyncRunner::instance())
        sync->endSession();
    // While the account is still held: nothing changes it meanwhile.
    keepRotatingBackup();
    // The rest follows the session (the due watch stops); then the account
    // and its data key are let go.
    endSession(reason);
    // The cached search index is dropped, so the next sign-in builds a fresh one for its own
    // files.
    forgetSearchIndex();
    CopyWatch::endSession();
}

void logOff(QWidget* frame, QWidget* panel, LogOffBy by)
{
    PlayCue(u"processing"_s);
    // Only the user's YES counts as a log-off; the idle time ends the session as SessionEnd::Idle.
    endConsoleSession(by == LogOffBy::User ? SessionEnd::LogOff : SessionEnd::Idle);
    // The sign-in hook may be unset; then no form is shown.
    if (sessionHooks().showSignIn)
        sessionHooks().showSignIn();
    enableConsole();
    setStatus(Caption::Ready);
    if (panel)
        panel->close();
    if (frame)
        frame->hide();
}

ExitPanel::ExitPanel(QWidget* frame)
    : ConfirmPanel(frame, {"ALERT_ExitConf", 6075, u"Are you sure you wish to Exit ZARN?"_s,
                           QRect(375, 105, 3855, 750), QPoint(4425, 240), QPoint(5400, 240)})
{
}

void ExitPanel::confirmed()
{
    PlayCue(u"processing"_s);
    endConsoleSession(SessionEnd::Exit);
    // The tray icon goes before the program ends, after the session has been taken down.
    RemoveTrayIcon();
    endProgram();
}

TitlePanel::TitlePanel(QWidget* frame, ZARN_IFace* console)
    : QWidget(frame)
    , m_console(console)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setupChildForm(this, u"ALERT_SetTitle"_s, 6120, 1035);
    auto* label = makeLabel(this, u"Label1"_s, u"Enter new Caption Text:"_s, 45, 15, 4395, 480,
                            Colors::Yellow, formFont(u"Arial"_s, 20.25), Align::Center, true);
    m_newCaption = makeLineEdit(this, u"NewCaption"_s, 60, 480, 4335, 525, Colors::Cyan,
                                formFont(u"Arial"_s, 18));
    auto* ok = makeTextButton(this, u"B_OK"_s, u"OK"_s, QPoint(5040, 285), [this] { B_OK_Click(); });
    auto* hover = new TextButtonHover(this);
    hover->addButton(ok);
    hover->addResetArea(this);
    // The label only has to exist as a child of the panel; nothing uses it afterwards.
    Q_UNUSED(label);
    connect(m_newCaption, &QLineEdit::textChanged, this, [] { PlayCue(u"type"_s); });
    connect(m_newCaption, &QLineEdit::returnPressed, this, &TitlePanel::B_OK_Click);
    m_newCaption->setAccessibleName(u"New caption text"_s);
    m_newCaption->setAccessibleDescription(u"Return stores the title; Escape keeps the old one."_s);

    // Load, in this order.
    placePanel(this);
    setStatus(Caption::AwaitingInput);
    // The stored caption is padded with two spaces on each side by B_OK_Click; trimming removes
    // them, so "  Home  " comes back as "Home". setText also emits textChanged, so the "type" cue
    // plays here too.
    m_newCaption->setText(console->titleCaption().trimmed());
    // `console` is dereferenced without a check and must not be null.
    console->setEnabled(false);
    PlayCue(u"question"_s);
    m_newCaption->setFocus();
}

void TitlePanel::cancel()
{
    PlayCue(u"processing"_s);
    enableConsole();
    setStatus(Caption::Ready);
    close();
}

void TitlePanel::keyPressEvent(QKeyEvent* event)
{
    // The text box leaves Escape to its panel.
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TitlePanel::B_OK_Click()
{
    PlayCue(u"processing"_s);
    enableConsole();
    const QString title = m_newCaption->text();
    // The console shows the title padded, while the profile stores it unpadded and encrypted.
    m_console->setTitleCaption(u"  "_s + title + u"  "_s);
    const Status saved = userProfile().saveTitle(EncryptField(title));
    setStatus(Caption::Ready);
    // The panel is closed before any error message, so the message does not show above a finished
    // panel.
    close();
    if (!saved.ok())
        ShowError(u"The title could not be saved: %1"_s.arg(saved.message()));
}

QWidget* makePlaceholderKeeper(QWidget* frame, const QString& caption)
{
    auto* form = new QWidget(frame);
    setupChildForm(form, caption, 6105, 4740);
    auto* close = new ImageButton(form, u"B_Close"_s, 15, 1275, 825, 360, u"sqbutton_red_close.bmp"_s);
    // The close button goes through closeRecordKeeper with the form's own caption, as a real
    // keeper's would.
    QObject::connect(close, &ImageButton::clicked, form, [form, caption] { closeRecordKeeper(caption, form); });
    return form;
}

} // namespace zarn
