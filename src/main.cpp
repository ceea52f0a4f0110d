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

int main(int argc, char* argv[])
{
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
