// The page-to-host command bridge: reads a call, asks the permission check with the caller
// the backend vouches for, then runs the command with its service's scope.
//
// The payload is JSON text: {"cmd": "<area>.<command>", "args": {...}}; other members (such as
// the call primitive's own id) are ignored. A refused call gets the same answer whether the
// command exists or not, so a page cannot probe what the host offers beyond its grant.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "config/permissions.hpp"
#include "shell/host_service.hpp"
#include "shell/permission_check.hpp"

namespace velnor::shell {

// What a call may weigh before it is parsed. A real page's largest call is an image sent as
// pixels (a 1024x1024 icon is about 4 MiB of JSON numbers); parsed JSON takes many times its
// text's size, so a call past these is refused from its text alone.
struct CallLimits {
  std::size_t max_bytes = std::size_t{16} * 1024 * 1024;
  std::size_t max_depth = 64;  // nested arrays and objects, the call's own object included
};

// How deeply `text` nests arrays and objects, counting brackets outside strings. Exact for
// valid JSON; for anything else the parser refuses the text anyway. Stops counting past `stop`.
std::size_t json_nesting_depth(std::string_view text, std::size_t stop);

class Bridge {
 public:
  Bridge(const config::PermissionTable& table, std::string_view frontend_location, std::vector<HostService> services,
         AppHandle app, CallLimits limits = {});

  // The services' page scripts, in registration order. The backend puts its call primitive
  // (window.__VELNOR_INTERNALS__.invoke) in front of them.
  const std::string& page_script() const { return page_script_; }

  // `payload` is what the page's call primitive sent; `caller` is what the backend learned
  // of the sending frame. The answer is the reply's JSON value or the error the page sees, or
  // work to do off the loop that ends in one. Never throws, and neither does the work it gives.
  // A call over the limits is refused before it is parsed.
  Answer handle(std::string_view payload, const Caller& caller);
  const CallLimits& limits() const { return limits_; }

 private:
  PermissionCheck check_;
  std::string own_origin_;  // the frontend location's, "" when it does not parse
  std::vector<HostService> services_;
  std::map<std::string, ServiceScope, std::less<>> scopes_;  // by service name
  ServiceScope no_scope_;
  AppHandle app_;
  CallLimits limits_;
  std::string page_script_;
};

}  // namespace velnor::shell
