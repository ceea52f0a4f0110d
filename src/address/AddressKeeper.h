#pragma once

namespace zarn {

// Registers the record keeper with the console's navigation.
void registerAddressKeeper();

} // namespace zarn
