#pragma once

#include <QString>

#include <functional>

namespace zarn {

// Desktop notifications: a short message that the desktop shows outside
// the program's windows (the freedesktop notification service, or the
// notification-area icon's balloon).
class Notifier
{
public:
    virtual ~Notifier() = default;
    // Shows `text` under `title`; false when the desktop has no way to show
    // it, so the caller shows it in its own window instead.
    virtual bool notify(const QString& title, const QString& text) = 0;

    // Called when the person opens a notification (clicks it, or chooses
    // its "Open"), where the desktop's service offers that.
    std::function<void()> opened;
};

} // namespace zarn
