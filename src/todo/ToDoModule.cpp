#include "todo/ToDoModule.h"

#include "app/Cues.h"
#include "app/Modules.h"
#include "app/Session.h"
#include "todo/DueWatch.h"
#include "todo/ToDo.h"

#include <QTimer>

namespace zarn {

void registerToDoModule()
{
    registerModule(Caption::ToDoList, [](QWidget* parent) { return new ToDo(parent); });
    // Reminders of due tasks follow the signed-in user. The look for tasks
    // that fell due while the user was away waits until the console is
    // drawn: the sign-in does not wait for it.
    sessionHooks().sessionStarted = [] { QTimer::singleShot(0, &dueWatch(), [] { dueWatch().start(); }); };
    sessionHooks().sessionEnded = [] { dueWatch().stop(); };
    sessionHooks().tasksChanged = [] {
        if (dueWatch().isWatching())
            dueWatch().rearm();
    };
}

} // namespace zarn
