#pragma once

#include "users/Session.h"

#include <QString>
#include <functional>
#include <vector>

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
    // that reminds of due tasks, any number of them): each is handed the
    // session once the console shows after a sign-in, and connects to its
    // signals (its end, records changed outside their form).
    std::vector<std::function<void(Session&)>> sessionStarts;
};

// Adds a follower of every session (SessionHooks::sessionStarts).
void onSessionStart(std::function<void(Session&)> follow);
// The console shows the signed-in user's session: its followers are
// handed it, then it starts.
void startSession();
// Records of `book` changed outside the form that shows them (an import, a
// restore, a sync): the session's followers look at them again.
void noteRecordsChanged(RecordBook book);

// Ends the program through the hook, or at once when none is installed.
void endProgram();

SessionHooks& sessionHooks();

class UserProfile;

// The signed-in user's session, or null.
Session* currentSession();
// Its user's name and real name; empty while nobody is signed in.
QString signedInUser();
QString signedInRealName();
// Its user's files; all empty while nobody is signed in.
const UserFiles& userFiles();
// A sign-in succeeded: `session` is the signed-in one from now on (its
// user's name and files are what the windows use).
void beginSession(std::unique_ptr<Session> session);
// The one end of a session (log-off, idle sign-out, exit): its listeners
// finish their work while the account is held, then the account is let go
// and nobody is signed in.
void endSession(SessionEnd reason);
// Lets go of a session that was never shown (a new sign-in while one is
// held).
void dropSession();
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
