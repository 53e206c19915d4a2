// The shell service: opens addresses that match the open pattern with the default program.
// Its program-running commands are in the catalogue only to be refused; they have no handler.
#include <string_view>

#include "services/args.hpp"
#include "services/open_rules.hpp"
#include "services/services.hpp"

namespace velnor::embedded {
extern const std::string_view SHELL_PAGE_SCRIPT;
}

namespace velnor::services {

shell::HostService shell_service(std::shared_ptr<Desktop> desktop) {
  shell::HostService service{"shell", with_external_prefixes(embedded::SHELL_PAGE_SCRIPT), {}};
  service.commands["open"] = [desktop](const shell::Invocation& call) -> shell::CommandResult {
    auto address = string_arg(call.args, "path");
    if (!address) return fail(address.error());
    if (auto r = refuse_named_program(call.args); !r) return fail(r.error());
    if (!matches_open_pattern(*address)) return fail("address not allowed by the shell's open pattern");
    if (auto r = desktop->open_uri(*address); !r) return fail(r.error());
    return shell::Json(nullptr);
  };
  return service;
}

}  // namespace velnor::services
