// The resources area: the page lets go of a host-side object it holds by handle.
#include <nlohmann/json.hpp>

#include "shell/builtin/area_args.hpp"
#include "shell/builtin/areas.hpp"

namespace velnor::shell::builtin {

HostService resources_area(const AreaPtr& state) {
  return make_area<AreaState>("resources", state,
                              {
                                  {"close",
                                   [](AreaState& s, const Invocation& inv) -> Answer {
                                     auto args = decode<CloseArgs>(inv.args);
                                     if (!args) return fail(args.error());
                                     auto closed = s.resources.close(args->rid.id);
                                     if (!closed) return fail(closed.error());
                                     return Json(nullptr);
                                   }},
                              });
}

}  // namespace velnor::shell::builtin
