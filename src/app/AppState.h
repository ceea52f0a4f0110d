#pragma once

#include "app/Services.h"
#include "users/Session.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class QLabel;
class QWidget;

namespace zarn {

// The record the notification area was last handed.
// The one process-wide record: folder and file paths, the signed-in
// user's settings, the open record keeper and the platform's services.
// It lives from start to end of the process.
struct AppState
{
    bool AnimationOn = false;
    bool SoundOn = false;
    bool DelConfOn = false;
    // Minutes without input before the console signs the user out; 0 is off.
    int IdleMinutes = 0;
    QString SavedStatus;

    // The signed-in user's session (their files and their hold on the
    // account); null while nobody is signed in.
    std::unique_ptr<Session> session;

    // Platform services (Qt-backed in the program, doubles in tests).
    Platform platform;

    // Windows that shared routines reach: the frame, the console and its
    // status label `LCARS_Status`.
    QPointer<QWidget> frame;
    QPointer<QWidget> console;
    QPointer<QLabel> status;
    // Runs when the console becomes the active window again (its refresh).
    std::function<void()> consoleActivated;
};

// The process-wide instance.
AppState& appState();

// Starts a fresh AppState (tests use it before each case).
AppState& resetAppState();




} // namespace zarn
