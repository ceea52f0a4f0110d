#include "todo/ToDoModule.h"

namespace zarn {

void registerToDoModule()
{
    // Not built yet: the console opens an empty form in its place.
}

} // namespace zarn
