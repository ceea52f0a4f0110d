#pragma once

#include <QString>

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
};

} // namespace zarn
