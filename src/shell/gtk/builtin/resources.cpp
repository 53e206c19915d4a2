// The resources area: the page lets go of a host-side object it holds by handle.
#include "shell/builtin/area_args.hpp"
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

namespace {}  // namespace

HostService resources_area(const StatePtr& state) {
  return make_area("resources", state,
                   {
                       {"close",
                        [](State& s, const Invocation& inv) -> CommandResult {
                          auto args = decode<CloseArgs>(inv.args);
                          if (!args) return fail(args.error());
                          auto closed = s.resources.close(args->rid.id);
                          if (!closed) return fail(closed.error());
                          return Json(nullptr);
                        }},
                   });
}

}  // namespace velnor::shell::gtk::builtin
