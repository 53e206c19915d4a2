// The shell service: opens addresses that match the open pattern with the default program.
// Its program-running commands are in the catalogue only to be refused; they have no handler.
#include <string_view>

#include "services/open_rules.hpp"
#include "services/services.hpp"
#include "shell/args.hpp"

namespace velnor::embedded {
extern const std::string_view SHELL_PAGE_SCRIPT;
}

namespace velnor::services {

namespace {

// "with" would name a program; the grant names none.
struct OpenArgs {
  std::string path;
  shell::Json with;
};
constexpr auto arg_fields(const OpenArgs*) {
  return std::tuple{shell::field("path", &OpenArgs::path), shell::field("with", &OpenArgs::with)};
}

}  // namespace

shell::HostService shell_service(const std::shared_ptr<Desktop>& desktop) {
  shell::HostService service{"shell", with_external_prefixes(embedded::SHELL_PAGE_SCRIPT), {}};
  service.commands["open"] = [desktop](const shell::Invocation& call) -> shell::CommandResult {
    auto args = shell::decode<OpenArgs>(call.args);
    if (!args) return fail(args.error());
    if (!args->with.is_null()) return fail(NAMED_PROGRAM_REFUSED);
    if (!matches_open_pattern(args->path)) return fail("address not allowed by the shell's open pattern");
    if (auto r = desktop->open_uri(args->path); !r) return fail(r.error());
    return shell::Json(nullptr);
  };
  return service;
}

}  // namespace velnor::services
