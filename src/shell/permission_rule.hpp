// Which permission a page is given without asking the user: the engines ask the backend, and the
// backend asks this. The service's own pages may read the clipboard, while every frame of the page
// is the service's; every other request, and every request while another site is shown, is
// refused.
#pragma once
#include <optional>
#include <string_view>

#include "base/expected.hpp"
#include "shell/page_frames.hpp"

namespace velnor::shell {

struct PermissionRequest {
  bool clipboard_read = false;  // the one kind a page is ever given
  std::string_view page;        // the address the view shows
  // The address of the frame that asked, where the engine names it (WebKit does not).
  std::optional<std::string_view> asker;
};

// Granted, or refused; a refusal's error says why in words that follow the refusal line, and is
// empty where the kind or the page alone refuses it. `frames` is null while the page's frames are
// not known.
Expected<void> judge_permission(const PermissionRequest& request, std::string_view own_origin,
                                const PageFrames* frames);

}  // namespace velnor::shell
