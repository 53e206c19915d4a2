// A desktop that records what the program handed it (addresses opened, notifications, paths
// revealed) and refuses to open any address while `refuse` is set, as a desktop without a
// default program for it would.
#pragma once
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "desktop/desktop.hpp"

namespace velnor::shell::testing {

class RecordingDesktop final : public desktop::Desktop {
 public:
  Expected<void> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    if (refuse) return fail("no default program for this address");
    return {};
  }
  Expected<void> notify(const desktop::DesktopNotification& n) override {
    notified.push_back(n);
    return {};
  }
  Expected<void> reveal_paths(const std::vector<std::string>& paths) override {
    revealed.push_back(paths);
    return {};
  }
  std::vector<std::string> opened;
  std::vector<desktop::DesktopNotification> notified;
  std::vector<std::vector<std::string>> revealed;
  bool refuse = false;
};

}  // namespace velnor::shell::testing
