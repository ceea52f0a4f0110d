#include "BenchUtil.h"

#include "app/AppState.h"
#include "app/Cipher.h"
#include "platform/Clock.h"
#include "platform/Random.h"

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    zarn::AppState& s = zarn::appState();
    s.platform.clock = std::make_unique<zarn::SystemClock>();
    s.platform.random = std::make_unique<zarn::SystemRandom>();
    zarn::InitFoldTable();
    QTemporaryDir dir;
    zarn::bench::runStoreBenchmarks(dir.path());
    return 0;
}
