#pragma once

#include <QString>
#include <functional>

namespace zarn {

// The seams between sign-in and the console, so that neither library
// knows the other: the console installs its hooks, the sign-in form
// installs the way back to it.
struct SessionHooks
{
    // Sign-in, while the password of the user of `userFolder` is checked:
    // what the console shows of that user may be read meanwhile on another
    // thread. It is shown only if the sign-in completes, and dropped when
    // the sign-in ends (`signInEnded`) either way.
    std::function<void(const QString& userFolder)> signInStarted;
    std::function<void()> signInEnded;
    // Sign-in step 7: the frame and the console come into being if they do
    // not exist yet (their Load runs now), and the toggles show the flags.
    std::function<void()> prepareConsole;
    // Sign-in step 8: the console's title label shows `caption`.
    std::function<void(const QString& caption)> setTitleCaption;
    // Sign-in step 10: the console refreshes and the frame shows.
    std::function<void()> showConsole;
    // Log-off: the sign-in form is loaded and shown.
    std::function<void()> showSignIn;
    // Ends the program at once (exit, closing the frame). Tests replace it.
    std::function<void()> endProgram;
    // What follows the signed-in user while they are signed in (the watch
    // that reminds of due tasks): started once the console shows after a
    // sign-in, ended at log-off.
    std::function<void()> sessionStarted;
    std::function<void()> sessionEnded;
    // The signed-in user's tasks changed outside the to-do list (an import,
    // a restore): the watch of due tasks looks at them again.
    std::function<void()> tasksChanged;
};

// Ends the program through the hook, or at once when none is installed.
void endProgram();

SessionHooks& sessionHooks();

class UserProfile;
class UserRegistry;

// The signed-in user's settings and title files.
UserProfile userProfile();

// The accounts of the program folder.
UserRegistry userRegistry();

// Writes the three settings flags to the user's "config.dat". Reports a
// failure through the error panel's message box owner (never silently).
bool SaveSettings();

// Sign-in step 6: reads "config.dat" into the flags; a missing or damaged
// file reads as the template "conf.def".
void readUserSettings();

// Sign-in step 8: the console caption for the stored title, two blanks on
// each side; a missing or damaged "title.dat" reads as "title.def".
QString readTitleCaption();

} // namespace zarn
