#include "sync/SyncModule.h"

#include <QCoreApplication>
#include <QLibrary>

#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

SyncModule* syncModule(QString* problem)
{
    static std::once_flag once;
    static SyncModule* module = nullptr;
    static QString why;
    std::call_once(once, [] {
        // ZARN_MODULE_DIR names the folder of a build's modules for programs
        // that run from elsewhere (tests, benchmarks).
        const QString programFolder = QCoreApplication::applicationDirPath();
        QStringList places;
        if (const QString dir = qEnvironmentVariable("ZARN_MODULE_DIR"); !dir.isEmpty())
            places.append(dir);
        places << programFolder << programFolder + u'/' + QString::fromUtf8(ZARN_MODULE_FROM_BIN);
        // Loaded once and never let go: the program holds its objects.
        auto* library = new QLibrary;
        for (const QString& place : std::as_const(places)) {
            library->setFileName(place + u"/zarn-sync"_s);
            if (library->load())
                break;
        }
        using Entry = SyncModule* (*)();
        if (const auto entry = reinterpret_cast<Entry>(library->resolve("zarn_sync_module")))
            module = entry();
        else
            why = u"the sync module cannot be loaded (%1)."_s.arg(library->errorString());
    });
    if (!module && problem)
        *problem = why;
    return module;
}

} // namespace zarn
