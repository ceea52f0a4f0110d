#include "console/ZarnMain.h"

#include "app/AppState.h"
#include "app/CopyWatch.h"
#include "app/Cues.h"
#include "app/FormKit.h"
#include "app/SignedIn.h"
#include "app/Tray.h"
#include "console/AccountPanel.h"
#include "console/DataPanel.h"
#include "console/IdleLogOff.h"
#include "console/Panels.h"
#include "console/SyncRunner.h"
#include "console/ZARN_IFace.h"
#include "platform/Twips.h"
#include "platform/WindowPlace.h"

#include <QCloseEvent>
#include <QIcon>
#include <QPointer>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

ZarnMain::ZarnMain()
{
    setObjectName(u"ZarnMain"_s);
    setWindowTitle(u"ZARN V2.1"_s);
    setWindowIcon(QIcon(installation().graphicsPath + u"/zarn.bmp"_s));
    setColors(this, Colors::Yellow);
    // The client area holds the console exactly.
    setFixedSize(twips(7725), twips(6750));
    placeOnScreen(this, QPoint(twips(2865), twips(3195)));
    setMouseTracking(true);

    // Whatever the session's windows copy leaves with the session.
    CopyWatch::start();
    AppState& s = appState();
    s.frame = this;
    m_console = new ZARN_IFace(this);
    new IdleLogOff(this);
    connect(platform().tray.get(), &TrayIcon::mouseMessage, this, &ZarnMain::trayMessage);
    // An opened reminder brings the console forward (as the icon does),
    // its reminders in focus.
    if (Notifier* notifier = platform().notifier.get()) {
        notifier->opened = [frame = QPointer<ZarnMain>(this)] {
            if (!frame)
                return;
            frame->trayMessage(TrayMessage::LeftButtonUp);
            if (frame->isVisible())
                if (QWidget* reminders = frame->findChild<QWidget*>(u"Reminders"_s))
                    reminders->setFocus(Qt::OtherFocusReason);
        };
    }

    // Load.
    playSoundFile(u"init.wav"_s);
    AddTrayIcon();
    m_console->setGeometry(twipsRect(0, 0, 7725, 6750));
    m_console->show();
}

void ZarnMain::restoreSize()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized))
        setWindowState(Qt::WindowNoState);
}

void ZarnMain::trayMessage(int message)
{
    if (!m_busy) {
        m_busy = true;
        if (message == TrayMessage::LeftButtonUp) {
            if (signedInUser().isEmpty()) {
                // Nobody is signed in: the icon brings back the sign-in
                // form, never the last user's console.
                if (sessionHooks().showSignIn)
                    sessionHooks().showSignIn();
            } else {
                setWindowState(Qt::WindowNoState);
                show();
                if (isVisible()) {
                    raise();
                    activateWindow();
                }
            }
        }
        m_busy = false;
    }
    restoreSize();
}

void ZarnMain::mouseMoveEvent(QMouseEvent* event)
{
    restoreSize();
    QWidget::mouseMoveEvent(event);
}

void ZarnMain::changeEvent(QEvent* event)
{
    // The console refreshes whenever it becomes the active window again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isEnabled()
        && m_console->isEnabled())
        m_console->refreshLists();
    QWidget::changeEvent(event);
}

void ZarnMain::closeEvent(QCloseEvent* event)
{
    // Not while the account panel reseals the user's files: the backup of
    // the way out would copy them half done. The panel shows its progress.
    if (AccountPanel::anyBusy()) {
        event->ignore();
        return;
    }
    // Unload: the icon goes, the settings are saved, the program ends.
    RemoveTrayIcon();
    endConsoleSession(SessionEnd::Exit);
    event->accept();
    endProgram();
}

} // namespace zarn
