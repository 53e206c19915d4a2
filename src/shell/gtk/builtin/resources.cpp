// The resources area: the page lets go of a host-side object it holds by handle.
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

namespace {

struct CloseArgs {
  Handle rid;
};
constexpr auto arg_fields(const CloseArgs*) { return std::tuple{field("rid", &CloseArgs::rid)}; }

}  // namespace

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
