/*
 * Registers a factory that builds an Address widget under the address book caption.
 */
#include "address/AddressKeeper.h"

#include "address/Address.h"
#include "app/Cues.h"
#include "app/Keepers.h"

namespace zarn {

void registerAddressKeeper()
{
    registerKeeper(Caption::AddressBook, [](QWidget* parent) { return new Address(parent); });
}

} // namespace zarn
