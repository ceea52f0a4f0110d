#pragma once

#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/Notifier.h"
#include "platform/Random.h"
#include "platform/Shell.h"
#include "platform/SoundPlayer.h"
#include "platform/TrayIcon.h"

#include <memory>

namespace zarn {

// The platform services the program runs on. The executable installs the
// Qt-backed set; tests install scripted doubles.
struct Platform
{
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<SoundPlayer> sound;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<TrayIcon> tray;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<Random> random;
    std::unique_ptr<Notifier> notifier;
};

} // namespace zarn
