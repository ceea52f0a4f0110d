#pragma once

#include <QString>

class QListView;

namespace zarn {

// Rows of `list` that are wider than the list give way in their head: the
// part from the last `separator` on (a task's "  (due ...)") stays whole at
// the row's end, the text before it is cut short with "…", and the list
// never scrolls sideways.
void keepRowTailsInSight(QListView* list, const QString& separator);

} // namespace zarn
