// Own-origin classification, label patterns and the deny-then-allow order of the check.
#include "shell/permission_check.hpp"

#include <algorithm>

#include "base/glob.hpp"

namespace velnor::shell {

PermissionCheck::PermissionCheck(const config::PermissionTable& table, std::string_view frontend_location)
    : table_(table), frontend_(url::Url::parse(frontend_location)) {}

config::OriginKind PermissionCheck::classify(const url::Url& page) const {
  // An opaque origin (data:, about:blank, a sandboxed frame's) is never ours: it has no host,
  // and the frontend location, being https, always has one.
  if (frontend_ && page.has_host() && page.scheme() == frontend_->scheme() &&
      page.hostname() == frontend_->hostname() && page.port() == frontend_->port())
    return config::OriginKind::own;
  return config::OriginKind::remote;
}

bool PermissionCheck::entry_matches(const config::GrantEntry& entry, config::OriginKind origin,
                                    std::string_view window_label, std::string_view webview_label,
                                    const url::Url& page) const {
  if (entry.origin != origin) return false;
  if (origin == config::OriginKind::remote &&
      std::none_of(entry.remote_urls.begin(), entry.remote_urls.end(),
                   [&](const std::string& pattern) { return glob_match(pattern, page.href()); }))
    return false;
  auto any = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, label); });
  };
  return any(entry.window_labels, window_label) || any(entry.webview_labels, webview_label);
}

bool PermissionCheck::allows(std::string_view command, std::string_view window_label,
                             std::string_view webview_label, const url::Url& page) const {
  const auto origin = classify(page);
  if (auto denied = table_.denied_commands.find(command); denied != table_.denied_commands.end()) {
    for (const auto& entry : denied->second)
      if (entry_matches(entry, origin, window_label, webview_label, page)) return false;
  }
  auto allowed = table_.allowed_commands.find(command);
  if (allowed == table_.allowed_commands.end()) return false;
  return std::any_of(allowed->second.begin(), allowed->second.end(), [&](const config::GrantEntry& entry) {
    return entry_matches(entry, origin, window_label, webview_label, page);
  });
}

}  // namespace velnor::shell
