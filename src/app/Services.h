#pragma once

#include "platform/Platform.h"
#include "users/UserFiles.h"

namespace zarn {

// What the whole process shares: where the installation keeps its files,
// fixed at the start, and the platform's services (Qt-backed in the
// program, doubles in tests). Everything else belongs to an object that
// owns it: the signed-in user's state to their Session, the windows to the
// console.

const Installation& installation();
// Fixes the installation (the start, and each test case).
void setInstallation(Installation where);

Platform& platform();

} // namespace zarn
