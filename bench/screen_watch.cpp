// Times a change on screen from outside the program that makes it: polls a
// region of the X screen and prints, once the region has stayed the same
// for a while, how long after a given moment it last changed.
//
//   zarn-bench-watch T0_MS X Y W H [QUIET_MS] [TIMEOUT_MS]
//
// T0_MS is the moment (milliseconds since the epoch, as `date +%s%3N`
// gives it) the input that starts the change was sent. Prints the
// milliseconds from T0 to the last change, or -1 when nothing changed.
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: zarn-bench-watch T0_MS X Y W H [QUIET_MS] [TIMEOUT_MS]\n");
        return 2;
    }
    const qint64 t0 = args.at(1).toLongLong();
    const int x = args.at(2).toInt();
    const int y = args.at(3).toInt();
    const int w = args.at(4).toInt();
    const int h = args.at(5).toInt();
    const qint64 quiet = args.size() > 6 ? args.at(6).toLongLong() : 1500;
    const qint64 timeout = args.size() > 7 ? args.at(7).toLongLong() : 30000;
    QScreen* screen = QGuiApplication::primaryScreen();
    const auto grab = [&] { return screen->grabWindow(0, x, y, w, h).toImage(); };

    QImage last = grab();
    qint64 lastChange = -1;
    qint64 stableSince = QDateTime::currentMSecsSinceEpoch();
    for (;;) {
        QThread::msleep(10);
        const QImage now = grab();
        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        if (now != last) {
            if (qEnvironmentVariableIsSet("ZARN_WATCH_VERBOSE"))
                std::fprintf(stderr, "change at %lld ms\n", at - t0);
            last = now;
            lastChange = at;
            stableSince = at;
        } else if (lastChange >= 0 && at - stableSince >= quiet) {
            break;
        }
        if (at - t0 > timeout)
            break;
    }
    std::printf("%lld\n", lastChange < 0 ? -1LL : lastChange - t0);
    return 0;
}
