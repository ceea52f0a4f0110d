#include "app/Tray.h"

#include "app/AppState.h"

#include <QWidget>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

void AddTrayIcon()
{
    AppState& s = appState();
    TrayData& t = s.TrayData;
    t.cbSize = 88;
    t.hWnd = s.frame;
    t.uID = 1;
    t.uFlags = 7;
    t.uCallbackMessage = 512;
    t.hIcon = s.GraphicsPath + u"/zarn.bmp"_s;
    t.szTip = s.frame ? s.frame->windowTitle() : u"ZARN V2.1"_s;
    TrayIcon* tray = s.platform.tray.get();
    const bool hasTray = tray && tray->available();
    if (hasTray)
        tray->add(t.szTip, t.hIcon);
    if (s.frame) {
        if (hasTray)
            s.frame->hide();
        else if (s.frame->isVisible())
            s.frame->showMinimized();
    }
}

void RemoveTrayIcon()
{
    AppState& s = appState();
    TrayData& t = s.TrayData;
    t.cbSize = 88;
    t.hWnd = s.frame;
    t.uID = 1;
    if (TrayIcon* tray = s.platform.tray.get())
        tray->remove();
}

} // namespace zarn
