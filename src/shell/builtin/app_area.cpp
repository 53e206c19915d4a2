// The app area: what the application is (name, version, identifier, the shell's version, the
// kind of package it was installed from). The program raises no application-level events, so
// the area takes no listeners for them.
#include <nlohmann/json.hpp>

#include "shell/builtin/areas.hpp"

#ifndef VELNOR_SHELL_VERSION
#error "VELNOR_SHELL_VERSION must be defined by the build"
#endif
#ifndef VELNOR_PACKAGE_KIND
#error "VELNOR_PACKAGE_KIND must be defined by the build"
#endif

namespace velnor::shell::builtin {

HostService app_area(const AreaPtr& state) {
  return make_area<AreaState>(
      "app", state,
      {
          {"name", [](AreaState& s, const Invocation&) -> Answer { return Json(s.config.identity.product_name); }},
          {"version", [](AreaState& s, const Invocation&) -> Answer { return Json(s.config.identity.version); }},
          {"shell_version", [](AreaState&, const Invocation&) -> Answer { return Json(VELNOR_SHELL_VERSION); }},
          {"identifier", [](AreaState& s, const Invocation&) -> Answer { return Json(s.config.identity.identifier); }},
          // Fixed when the package is built; an unpackaged build says so with null.
          {"package_kind",
           [](AreaState&, const Invocation&) -> Answer {
             std::string_view kind = VELNOR_PACKAGE_KIND;
             return kind.empty() ? Json(nullptr) : Json(kind);
           }},
      });
}

}  // namespace velnor::shell::builtin
