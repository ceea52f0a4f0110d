#pragma once

#include "interop/Command.h"

namespace zarn {

// `zarn sync --user NAME`: one sync of the account's contacts and tasks,
// its progress on standard output, its result as the last line (exit 0),
// or one line on standard error (exit 1). Records the server refused are
// named on standard error, one line each, with exit status
// kSyncRefusedStatus. The server password comes from where the account
// keeps it, else through `context.readSecret`.
inline constexpr int kSyncRefusedStatus = 3;
int runSyncCommand(const SyncCommandContext& context);

} // namespace zarn
