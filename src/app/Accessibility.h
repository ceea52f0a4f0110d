#pragma once

namespace zarn {

// Makes Zarn's own controls known to screen readers as what they are: an
// image button as a push button (a toggle as a check box with its state, a
// sort key as a radio button) named by its caption, with its description
// and a press or toggle action; a read-only text view (the reminders) as a
// read-only text with its whole text. Runs once, however often called.
void installAccessibility();

} // namespace zarn
