#include "logbook/LogBookModule.h"

namespace zarn {

void registerLogBookModule()
{
    // Not built yet: the console opens an empty form in its place.
}

} // namespace zarn
