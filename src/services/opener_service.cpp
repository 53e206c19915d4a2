// The opener service: opens URLs within the URL scope its grant carries, and reveals files or
// folders in the file manager. Opening a file path is in the catalogue but never granted, so it
// has no handler.
#include <filesystem>
#include <string_view>

#include "services/args.hpp"
#include "services/open_rules.hpp"
#include "services/services.hpp"

namespace velnor::embedded {
extern const std::string_view OPENER_PAGE_SCRIPT;
}

namespace velnor::services {

namespace {

Expected<std::vector<std::string>> paths_arg(const shell::Json& args) {
  auto it = args.find("paths");
  if (it == args.end() || !it->is_array() || it->empty())
    return fail("argument paths must be a non-empty list of paths");
  std::vector<std::string> paths;
  for (const auto& item : *it) {
    if (!item.is_string()) return fail("argument paths must be a non-empty list of paths");
    auto path = item.get<std::string>();
    // A relative path would be resolved against whatever our working directory happens to be.
    if (!std::filesystem::path(path).is_absolute()) return fail("path is not absolute: " + path);
    paths.push_back(std::move(path));
  }
  return paths;
}

}  // namespace

shell::HostService opener_service(bool link_clicks, std::shared_ptr<Desktop> desktop) {
  shell::HostService service{"opener", link_clicks ? with_external_prefixes(embedded::OPENER_PAGE_SCRIPT) : "", {}};
  service.commands["open_url"] = [desktop](const shell::Invocation& call) -> shell::CommandResult {
    auto url = string_arg(call.args, "url");
    if (!url) return fail(url.error());
    if (auto r = refuse_named_program(call.args); !r) return fail(r.error());
    if (!in_url_scope(call.scope.allow, *url)) return fail("URL not within the opener's scope");
    if (auto r = desktop->open_uri(*url); !r) return fail(r.error());
    return shell::Json(nullptr);
  };
  service.commands["reveal_item_in_dir"] = [desktop](const shell::Invocation& call) -> shell::CommandResult {
    auto paths = paths_arg(call.args);
    if (!paths) return fail(paths.error());
    if (auto r = desktop->reveal_paths(*paths); !r) return fail(r.error());
    return shell::Json(nullptr);
  };
  return service;
}

}  // namespace velnor::services
