#pragma once

#include "interop/Command.h"

namespace zarn {

// `zarn sync --user NAME`: one sync of the account's contacts and tasks,
// its progress on standard output, its result as the last line (exit 0),
// or one line on standard error (exit 1). The server password comes from
// where the account keeps it, else through `context.readSecret`.
int runSyncCommand(const SyncCommandContext& context);

} // namespace zarn
