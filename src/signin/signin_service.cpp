#include "signin/signin_service.hpp"

#include <nlohmann/json.hpp>

#include "signin/start.hpp"

namespace velnor::signin {

shell::HostService signin_service() {
  shell::HostService service{"signin", "", {}};
  service.commands["begin"] = [](const shell::Invocation& call) -> shell::CommandResult {
    if (!call.caller.top_frame || call.caller.opaque_origin)
      return fail("a sign-in can only be started by the service's own page, not from a frame");
    auto address = start_signin();
    if (!address) return fail(address.error());
    return shell::Json(std::move(*address));
  };
  return service;
}

}  // namespace velnor::signin
