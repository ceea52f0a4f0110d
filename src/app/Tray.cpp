/*
 * Adds and removes the notification-area icon through the platform's tray, when there is one, and
 * hides or minimises the frame to match.
 */
#include "app/Tray.h"

#include "app/AppState.h"

#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

void AddTrayIcon()
{
    AppState& s = appState();
    const QString icon = installation().graphicsPath + u"/zarn.bmp"_s;
    // Without a frame the tip is the fixed program title.
    const QString tip = s.frame ? s.frame->windowTitle() : u"ZARN V2.1"_s;
    TrayIcon* tray = platform().tray.get();
    const bool hasTray = tray && tray->available();
    if (hasTray)
        tray->add(tip, icon);
    if (s.frame) {
        if (hasTray)
            s.frame->hide();
        else if (s.frame->isVisible())
            s.frame->showMinimized();
    }
}

void RemoveTrayIcon()
{
    if (TrayIcon* tray = platform().tray.get())
        tray->remove();
}

} // namespace zarn
