// The host services start-up registers: shell, notification and opener. Each is a command area
// with a page script; whether a page may call a command is the bridge's decision, and each
// command applies only its own rules (the opener's URL scope, the shell's open pattern).
#pragma once
#include <memory>

#include "desktop/desktop.hpp"
#include "shell/host_service.hpp"

namespace velnor::services {

using desktop::Desktop;
using desktop::DesktopNotification;

// Each on the given desktop; start-up gives them all the same one (system_desktop()).
shell::HostService shell_service(const std::shared_ptr<Desktop>& desktop);
shell::HostService notification_service(const std::shared_ptr<Desktop>& desktop);
shell::HostService opener_service(bool link_clicks, const std::shared_ptr<Desktop>& desktop);

}  // namespace velnor::services
