#pragma once

namespace zarn {

// Puts the icon into the notification area and hides the frame. Where the
// desktop has no notification area the frame is minimised instead, so it
// can still be brought back.
void AddTrayIcon();

// Takes the icon away again.
void RemoveTrayIcon();

} // namespace zarn
