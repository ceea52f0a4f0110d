/*
 * Loads the sync module on first use and gives every later caller the same pointer, or the same
 * reason for its failure.
 */
#include "sync/SyncModule.h"

#include "platform/ModuleLoader.h"

#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace zarn {

SyncModule* syncModule(QString* problem)
{
    static std::once_flag once;
    static SyncModule* module = nullptr;
    static QString why;
    // call_once runs the load once, even across threads; a failed load is never tried again.
    std::call_once(once, [] {
        QString loadProblem;
        using Entry = SyncModule* (*)();
        if (const auto entry = reinterpret_cast<Entry>(moduleEntry(u"zarn-sync"_s, "zarn_sync_module", &loadProblem)))
            module = entry();
        else
            why = u"the sync module cannot be loaded (%1)."_s.arg(loadProblem);
    });
    if (!module && problem)
        *problem = why;
    return module;
}

} // namespace zarn
