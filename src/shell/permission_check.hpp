// The permission check the command bridge asks before it runs anything: is this command, from
// this window, from a page at this address, covered by the grant?
//
// The caller's label and address must come from the backend (what the sending frame really is),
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
  // of the own origin and every call is refused.
  PermissionCheck(const config::PermissionTable& table, std::string_view frontend_location);

  // Same scheme, host and port as the frontend location; the path does not matter.
  bool is_own_origin(const url::Url& page) const;

  bool allows(std::string_view command, std::string_view window_label, const url::Url& page) const;

 private:
  const config::PermissionTable& table_;
  std::optional<url::Url> frontend_;
};

}  // namespace velnor::shell
