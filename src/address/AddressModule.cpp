#include "address/AddressModule.h"

namespace zarn {

void registerAddressModule()
{
    // Not built yet: the console opens an empty form in its place.
}

} // namespace zarn
