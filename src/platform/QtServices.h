#pragma once

#include "platform/Platform.h"

namespace zarn {

// Fills `platform` with the Qt-backed services the program runs on.
void installQtServices(Platform& platform);

} // namespace zarn
