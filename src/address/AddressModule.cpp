/*
 * Registers the address book caption with a factory making an Address widget per parent.
 */
#include "address/AddressModule.h"

#include "address/Address.h"
#include "app/Cues.h"
#include "app/Modules.h"

namespace zarn {

void registerAddressModule()
{
    registerModule(Caption::AddressBook, [](QWidget* parent) { return new Address(parent); });
}

} // namespace zarn
