// The opener service: opens URLs within the URL scope its grant carries, and reveals files or
// folders in the file manager. Opening a file path is in the catalogue but never granted, so it
// has no handler.
#include <filesystem>
#include <string_view>

#include "services/open_rules.hpp"
#include "services/services.hpp"
#include "shell/args.hpp"
#include "shell/builtin/paths.hpp"

namespace velnor::embedded {
extern const std::string_view OPENER_PAGE_SCRIPT;
}

namespace velnor::services {

namespace {

struct OpenUrlArgs {
  std::string url;
  shell::Json with;  // a program to open it with; the grant names none
};
constexpr auto arg_fields(const OpenUrlArgs*) {
  return std::tuple{shell::field("url", &OpenUrlArgs::url), shell::field("with", &OpenUrlArgs::with)};
}

struct RevealArgs {
  std::vector<std::string> paths;
};
constexpr auto arg_fields(const RevealArgs*) { return std::tuple{shell::field("paths", &RevealArgs::paths)}; }

Expected<std::vector<std::string>> absolute_paths(const shell::Json& json) {
  auto args = shell::decode<RevealArgs>(json);
  if (!args) return fail(args.error());
  if (args->paths.empty()) return fail(shell::wrong_argument("paths", "a non-empty list of paths"));
  for (const auto& path : args->paths) {
    if (shell::builtin::paths::is_network_path(path)) return fail(shell::builtin::paths::network_path_refused(path));
    // A relative path would be resolved against whatever our working directory (or, on Windows,
    // current drive) happens to be. (The standard library's test on MinGW misses shares.)
    if (!shell::builtin::paths::is_fully_qualified(path)) return fail("path is not absolute: " + path);
  }
  return std::move(args->paths);
}

}  // namespace

shell::HostService opener_service(bool link_clicks, const std::shared_ptr<Desktop>& desktop) {
  shell::HostService service{"opener", link_clicks ? with_external_prefixes(embedded::OPENER_PAGE_SCRIPT) : "", {}};
  service.commands["open_url"] = [desktop](const shell::Invocation& call) -> shell::CommandResult {
    auto args = shell::decode<OpenUrlArgs>(call.args);
    if (!args) return fail(args.error());
    if (!args->with.is_null()) return fail(NAMED_PROGRAM_REFUSED);
    if (!in_url_scope(call.scope.allow, args->url)) return fail("URL not within the opener's scope");
    if (auto r = desktop->open_uri(args->url); !r) return fail(r.error());
    return shell::Json(nullptr);
  };
  service.commands["reveal_item_in_dir"] = [desktop](const shell::Invocation& call) -> shell::CommandResult {
    auto paths = absolute_paths(call.args);
    if (!paths) return fail(paths.error());
    if (auto r = desktop->reveal_paths(*paths); !r) return fail(r.error());
    return shell::Json(nullptr);
  };
  return service;
}

}  // namespace velnor::services
