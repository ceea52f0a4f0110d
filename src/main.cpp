#include "address/AddressKeeper.h"
#include "app/AppState.h"
#include "app/FormKit.h"
#include "app/StartUp.h"
#include "console/Console.h"
#include "console/ZarnMain.h"
#include "interop/Command.h"
#include "sync/SyncCommand.h"
#include "logbook/LogBookKeeper.h"
#include "memo/MemoKeeper.h"
#include "platform/QtServices.h"
#include "todo/ToDoKeeper.h"
#include "users/Login.h"

#include "platform/Dialogs.h"
#include "platform/Heap.h"
#include "store/DataFolder.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>
#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace {

// The window program's options.
struct Options
{
    QCommandLineParser parser;
    QCommandLineOption help = QCommandLineOption({u"h"_s, u"help"_s}, u"Shows these options and ends."_s);
    QCommandLineOption version =
        QCommandLineOption({u"v"_s, u"version"_s}, u"Shows the version and ends."_s);
    QCommandLineOption data = QCommandLineOption(
        u"data"_s,
        u"Keeps the data (users, their records, the superuser password) in DIR instead of the "
        "program's folder or, for an installed program, ~/.local/share/zarn. A folder that does "
        "not exist yet is made."_s,
        u"DIR"_s);

    Options()
    {
        // "-reverse" is one of Qt's options, not "-r -e -v ...".
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.setApplicationDescription(
            u"Zarn, an organizer for several people who share one computer: a memo pad, an "
            "address book, a to-do list and a log book for each of them.\n\n"
            "Commands, run without a window (\"zarn COMMAND --help\" shows a command's options):\n"
            "  zarn export --user NAME --contacts|--tasks|--memos|--logbook FILE\n"
            "  zarn import --user NAME --contacts|--tasks|--memos FILE...\n"
            "  zarn backup --user NAME FILE\n"
            "  zarn restore FILE [--as NAME]\n"
            "  zarn sync --user NAME"_s);
        parser.addOption(help);
        parser.addOption(version);
        parser.addOption(data);
    }

    // Qt's own options, which the application object takes out of the list
    // later, as the parser must accept them before it exists.
    void acceptQtOptions()
    {
        for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
                                 "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "display",
                                 "name", "style", "stylesheet", "qmljsdebugger"})
            hidden(QCommandLineOption(QString::fromLatin1(name), QString(), u"VALUE"_s));
        for (const char* name : {"reverse", "widgetcount", "testability", "nograb", "dograb"})
            hidden(QCommandLineOption(QString::fromLatin1(name)));
    }

private:
    void hidden(QCommandLineOption option)
    {
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
};

void nameProgram()
{
    // The data folder and the desktop entry go by these names, whatever
    // the executable is called. No display name: window titles stay
    // exactly as the forms give them.
    QCoreApplication::setApplicationName(u"zarn"_s);
    QCoreApplication::setApplicationVersion(QString::fromUtf8(ZARN_VERSION));
}

// A wrong option, --help and --version are answered as command-line
// programs answer them, before the application object needs a display:
// the exit status of the run, or nothing for a run that opens the windows.
std::optional<int> answerBeforeTheWindows(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    Options options;
    options.acceptQtOptions();
    if (!options.parser.parse(arguments)) {
        std::fprintf(stderr, "zarn: %s\nTry \"zarn --help\" for the options.\n",
                     qPrintable(options.parser.errorText()));
        return 2;
    }
    if (!options.parser.isSet(options.help) && !options.parser.isSet(options.version))
        return std::nullopt;
    QCoreApplication core(argc, argv);
    nameProgram();
    if (options.parser.isSet(options.help))
        options.parser.showHelp(0);
    options.parser.showVersion();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && zarn::isCommand(argv[1])) {
        zarn::setSyncCommand(zarn::runSyncCommand);
        return zarn::runCommand(argc, argv);
    }
    if (const std::optional<int> status = answerBeforeTheWindows(argc, argv))
        return *status;
    zarn::useWindowHeap();
    QApplication application(argc, argv);
    nameProgram();
    QGuiApplication::setDesktopFileName(QString::fromUtf8(ZARN_APP_ID));
    // The frame may hide in the notification area while a message box
    // closes: the program ends only where it means to end.
    QApplication::setQuitOnLastWindowClosed(false);
    zarn::installFontSubstitutions();
    zarn::installQtServices(zarn::platform());

    // Qt's own options (-platform, -style, ...) are gone from the list by
    // now; anything else unknown is a mistake.
    Options options;
    if (!options.parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "zarn: %s\nTry \"zarn --help\" for the options.\n",
                     qPrintable(options.parser.errorText()));
        return 2;
    }
    if (!options.parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "zarn: unexpected argument \"%s\"\nTry \"zarn --help\" for the options.\n",
                     qPrintable(options.parser.positionalArguments().constFirst()));
        return 2;
    }

    const QString programFolder = QCoreApplication::applicationDirPath();
    QString problem;
    const QString dataFolder =
        zarn::dataFolder(programFolder, options.parser.value(options.data), &problem);
    if (dataFolder.isEmpty()) {
        std::fprintf(stderr, "zarn: %s\n", qPrintable(problem));
        zarn::platform().dialogs->messageBox(
            problem + u"\n\nStart Zarn with --data and a folder you may write to keep the data there."_s,
            u"Error"_s, zarn::MsgStyle::Critical);
        return 1;
    }
    const QString assetFolder = zarn::assetFolder(programFolder);
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromUtf8(ZARN_APP_ID),
                                                 QIcon(assetFolder + u"/GRAPHICS/zarn.bmp"_s)));

    if (zarn::startUp(dataFolder, assetFolder) == zarn::StartUpResult::Quit)
        return 0;

    zarn::registerMemoKeeper();
    zarn::registerAddressKeeper();
    zarn::registerToDoKeeper();
    zarn::registerLogBookKeeper();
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
