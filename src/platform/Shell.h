#pragma once

#include <QUrl>

namespace zarn {

// The shell's "open" of a mailto: or web address with the system's handler.
class Shell
{
public:
    virtual ~Shell() = default;
    // False when the desktop found no program to open the target with.
    [[nodiscard]] virtual bool open(const QUrl& target) = 0;
};

} // namespace zarn
