// What the program needs from the desktop: open an address with the default program, show a
// notification, reveal files in the file manager. The host services and the shell (a new window
// a page asks for, a finished download) decide what may be handed over; an implementation only
// carries it out. One implementation per platform (services/linux/desktop_linux.cpp); it sits
// below the shell, so every layer above reaches the one desktop start-up made.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/expected.hpp"

namespace velnor::desktop {

struct DesktopNotification {
  std::string title;
  std::string body;         // plain text: an implementation shows it as it is, never as markup
  std::string icon;         // a theme icon's name, or an https or data: address; empty for none
  std::string click_label;  // what the desktop may show for the click; empty: its word for "Open"
  // Run on the event loop when the user clicks the notification (its default action).
  std::function<void()> on_click{};
};

class Desktop : public std::enable_shared_from_this<Desktop> {
 public:
  virtual ~Desktop() = default;
  // The one way an address leaves the program: the shell and opener services and the
  // backend's outside links and new windows all hand theirs over here (see main.cpp).
  virtual Expected<void> open_uri(const std::string& uri) = 0;
  virtual Expected<void> notify(const DesktopNotification& notification) = 0;
  // Absolute paths of files or folders, shown selected in the file manager.
  virtual Expected<void> reveal_paths(const std::vector<std::string>& paths) = 0;
};

// The running desktop (Linux: GIO, libnotify, the freedesktop file-manager interface).
std::shared_ptr<Desktop> system_desktop();

}  // namespace velnor::desktop
