#include "memo/MemoModule.h"

namespace zarn {

void registerMemoModule()
{
    // Not built yet: the console opens an empty form in its place.
}

} // namespace zarn
