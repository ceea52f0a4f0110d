#pragma once

namespace zarn {

// Registers the record keeper with the console's navigation, and the
// reminders of due tasks with the sign-in and log-off.
void registerToDoKeeper();

} // namespace zarn
