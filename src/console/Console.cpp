#include "console/Console.h"

namespace zarn {

void installConsole()
{
}

} // namespace zarn
