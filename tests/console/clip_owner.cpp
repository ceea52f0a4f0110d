// Another program that copies, for the tests that run on an X server:
//
//   clip_owner clipboard|selection TEXT
//
// puts TEXT on the clipboard or the selection (PRIMARY), says "copied" and
// holds it there until it is ended.

#include <QClipboard>
#include <QGuiApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QClipboard::Mode mode = std::strcmp(argv[1], "selection") == 0 ? QClipboard::Selection : QClipboard::Clipboard;
    QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[2]), mode);
    std::puts("copied");
    std::fflush(stdout);
    return app.exec();
}
