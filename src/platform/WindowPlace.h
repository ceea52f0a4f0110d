#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace zarn {

// Where a window of `frame` (its outer rectangle, title bar included) goes
// on a screen whose free area is `available`: where it is when it fits,
// otherwise moved just far enough to lie inside; a window larger than the
// area keeps its top left corner inside it.
QRect fitInside(const QRect& frame, const QRect& available);

// Moves the window `window` to `wanted` (the top left corner of its frame,
// in desktop coordinates) and keeps it fully on the screen there: before it
// is shown with a guess of its title bar, and again once it is shown and
// the window manager has framed it.
void placeOnScreen(QWidget* window, QPoint wanted);

} // namespace zarn
