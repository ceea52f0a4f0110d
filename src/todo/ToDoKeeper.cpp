#include "todo/ToDoKeeper.h"

#include "app/Cues.h"
#include "app/Keepers.h"
#include "app/SignedIn.h"
#include "todo/DueWatch.h"
#include "todo/ToDo.h"

#include <QTimer>

namespace zarn {

void registerToDoKeeper()
{
    registerKeeper(Caption::ToDoList, [](QWidget* parent) { return new ToDo(parent); });
    // Reminders of due tasks follow the signed-in user. The look for tasks
    // that fell due while the user was away waits until the console is
    // drawn: the sign-in does not wait for it.
    onSessionStart([](Session& session) {
        QObject::connect(&session, &Session::ending, &dueWatch(), [] { dueWatch().stop(); });
        QObject::connect(&session, &Session::recordsChanged, &dueWatch(), [](RecordBook book) {
            if (book == RecordBook::Tasks && dueWatch().isWatching())
                dueWatch().rearm();
        });
        QTimer::singleShot(0, &dueWatch(), [] { dueWatch().start(); });
    });
}

} // namespace zarn
