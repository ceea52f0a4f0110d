#include "console/Console.h"

#include "app/AppState.h"
#include "app/SignedIn.h"
#include "console/EarlyRead.h"
#include "console/HelpPanel.h"
#include "console/IdleLogOff.h"
#include "console/SyncRunner.h"
#include "console/ZARN_IFace.h"
#include "console/ZarnMain.h"

#include <QPointer>

namespace zarn {

namespace {
QPointer<ZarnMain> g_frame;
}

ZarnMain* consoleFrame()
{
    return g_frame;
}

void installConsole()
{
    // F1 opens the help from the sign-in form as well as the console.
    installHelpKey();
    SessionHooks& hooks = sessionHooks();
    hooks.signInStarted = [](const QString& userFolder) {
        beginEarlyRead(userFolder, platform().clock->now());
    };
    hooks.signInEnded = [] { dropEarlyRead(); };
    hooks.prepareConsole = [] {
        if (!g_frame)
            g_frame = new ZarnMain;
        g_frame->console()->setToggleImages();
    };
    hooks.setTitleCaption = [](const QString& caption) {
        if (g_frame)
            g_frame->console()->setTitleCaption(caption);
    };
    hooks.showConsole = [] {
        if (!g_frame)
            return;
        g_frame->console()->refreshLists();
        g_frame->setWindowState(Qt::WindowNoState);
        g_frame->show();
        g_frame->raise();
        g_frame->activateWindow();
        // The idle time of the new session counts from its sign-in.
        if (auto* idle = g_frame->findChild<IdleLogOff*>())
            idle->restart();
        startSession();
        // Sync follows the signed-in user too: at sign-in when the account
        // says so, then by its schedule.
        if (auto* sync = SyncRunner::instance())
            sync->startSession();
    };
}

} // namespace zarn
