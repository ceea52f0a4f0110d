/*
 * Registers with registerKeeper, under Caption::Logbook, a factory that builds a new LogBook on
 * each call.
 */
#include "logbook/LogBookKeeper.h"

#include "app/Cues.h"
#include "app/Keepers.h"
#include "logbook/LogBook.h"

namespace zarn {

void registerLogBookKeeper()
{
    registerKeeper(Caption::Logbook, [](QWidget* parent) { return new LogBook(parent); });
}

} // namespace zarn
