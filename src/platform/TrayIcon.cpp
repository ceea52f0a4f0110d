#include "platform/TrayIcon.h"

namespace zarn {

TrayIcon::~TrayIcon() = default;

} // namespace zarn
