#pragma once

namespace zarn {

class ZarnMain;

// Installs the console's side of the sign-in seam: the frame and console
// come into being at the first sign-in and stay for the rest of the run;
// and F1, which opens the help in every window.
void installConsole();

// The frame, or null before the first sign-in.
ZarnMain* consoleFrame();

} // namespace zarn
