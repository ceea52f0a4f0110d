#include "todo/ToDoModule.h"

#include "app/Cues.h"
#include "app/Modules.h"
#include "todo/ToDo.h"

namespace zarn {

void registerToDoModule()
{
    registerModule(Caption::ToDoList, [](QWidget* parent) { return new ToDo(parent); });
}

} // namespace zarn
