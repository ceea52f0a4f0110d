#pragma once

namespace zarn {

// Installs the console's side of the sign-in seam.
void installConsole();

} // namespace zarn
