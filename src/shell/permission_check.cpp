// Own-origin classification and label patterns.
#include "shell/permission_check.hpp"

#include <algorithm>

#include "base/glob.hpp"

namespace velnor::shell {

PermissionCheck::PermissionCheck(const config::PermissionTable& table, std::string_view frontend_location)
    : table_(table), frontend_(url::Url::parse(frontend_location)) {}

bool PermissionCheck::is_own_origin(const url::Url& page) const {
  // An opaque origin (data:, about:blank, a sandboxed frame's) is never ours: it has no host,
  // and the frontend location, being https, always has one.
  return frontend_ && page.has_host() && page.scheme() == frontend_->scheme() &&
         page.hostname() == frontend_->hostname() && page.port() == frontend_->port();
}

bool PermissionCheck::allows(std::string_view command, std::string_view window_label, const url::Url& page) const {
  if (!is_own_origin(page)) return false;
  auto allowed = table_.allowed_commands.find(command);
  if (allowed == table_.allowed_commands.end()) return false;
  return std::any_of(allowed->second.begin(), allowed->second.end(),
                     [&](const std::string& pattern) { return glob_match(pattern, window_label); });
}

}  // namespace velnor::shell
