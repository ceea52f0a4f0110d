/*
 * Registers with registerModule, under Caption::Logbook, a factory that builds a new LogBook on
 * each call.
 */
#include "logbook/LogBookModule.h"

#include "app/Cues.h"
#include "app/Modules.h"
#include "logbook/LogBook.h"

namespace zarn {

void registerLogBookModule()
{
    registerModule(Caption::Logbook, [](QWidget* parent) { return new LogBook(parent); });
}

} // namespace zarn
