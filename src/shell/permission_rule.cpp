#include "shell/permission_rule.hpp"

#include <string>

#include "url/url.hpp"

namespace velnor::shell {

namespace {

bool is_own(std::string_view address, std::string_view own_origin) {
  auto url = url::Url::parse(address);
  return url && !own_origin.empty() && url->origin() == own_origin;
}

}  // namespace

Expected<void> judge_permission(const PermissionRequest& request, std::string_view own_origin,
                                const PageFrames* frames) {
  if (!request.clipboard_read || !is_own(request.page, own_origin)) return fail(std::string());
  // Where the engine does not say which frame asked, any frame of the page may have: only a page
  // of the service's frames alone can be trusted with it.
  auto only_own = frames ? frames->only_own() : Expected<void>(fail("the page's frames are not known"));
  if (!only_own) return fail(only_own.error() + ", so the frame that asked cannot be told");
  if (request.asker && !is_own(*request.asker, own_origin)) return fail("the frame that asked is another site's");
  return {};
}

}  // namespace velnor::shell
