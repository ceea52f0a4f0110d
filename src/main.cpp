#include "address/AddressModule.h"
#include "app/AppState.h"
#include "app/FormKit.h"
#include "app/StartUp.h"
#include "console/Console.h"
#include "console/ZarnMain.h"
#include "logbook/LogBookModule.h"
#include "memo/MemoModule.h"
#include "platform/QtServices.h"
#include "todo/ToDoModule.h"
#include "users/Login.h"

#include <QApplication>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char* argv[])
{
#ifdef __GLIBC__
    // Large buffers come and go at every fill of a list (a file's pieces,
    // a name list, the reminders): keep what was freed for the next one
    // instead of handing it back and faulting fresh pages in each time.
    // The console gives the spare memory back once it is filled.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    QApplication application(argc, argv);
    // The frame may hide in the notification area while a message box
    // closes: the program ends only where it means to end.
    QApplication::setQuitOnLastWindowClosed(false);
    zarn::installFontSubstitutions();
    zarn::installQtServices(zarn::appState().platform);

    if (zarn::startUp(QCoreApplication::applicationDirPath()) == zarn::StartUpResult::Quit)
        return 0;

    zarn::registerMemoModule();
    zarn::registerAddressModule();
    zarn::registerToDoModule();
    zarn::registerLogBookModule();
    zarn::installConsole();
    zarn::installSignIn();
    zarn::showSignIn();
    const int result = QApplication::exec();
    // The windows and the platform services (the tray icon among them) go
    // while the application still exists.
    delete zarn::consoleFrame();
    zarn::resetAppState();
    return result;
}
