// The permission check the command bridge asks before it runs anything: is this command, from
// this window and web view, from a page at this address, covered by a grant of the table?
//
// The caller's labels and address must come from the backend (what the sending frame really is),
// never from the call's own payload.
#pragma once
#include <optional>
#include <string_view>

#include "config/permissions.hpp"
#include "url/url.hpp"

namespace velnor::shell {

class PermissionCheck {
 public:
  // `frontend_location` defines the application's own origin. If it does not parse, no page is
  // of the own origin and every own-origin grant refuses.
  PermissionCheck(const config::PermissionTable& table, std::string_view frontend_location);

  // Own origin: same scheme, host and port as the frontend location; the path does not matter.
  config::OriginKind classify(const url::Url& page) const;

  bool allows(std::string_view command, std::string_view window_label,
              std::string_view webview_label, const url::Url& page) const;

 private:
  bool entry_matches(const config::GrantEntry& entry, config::OriginKind origin,
                     std::string_view window_label, std::string_view webview_label,
                     const url::Url& page) const;

  const config::PermissionTable& table_;
  std::optional<url::Url> frontend_;
};

}  // namespace velnor::shell
