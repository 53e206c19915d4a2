// The app area: what the application is (name, version, identifier, the shell's version, the
// kind of package it was installed from), and subscriptions to application-level events. The
// desktop platforms raise none of those (the one the interface names, the back button, is a
// phone's), but the hosted application may subscribe as it starts and must not fail for it: a
// subscription is kept and answered like any other, and ends with its document.
#include <nlohmann/json.hpp>

#include "shell/builtin/area_args.hpp"
#include "shell/builtin/areas.hpp"

#ifndef VELNOR_SHELL_VERSION
#error "VELNOR_SHELL_VERSION must be defined by the build"
#endif
#ifndef VELNOR_PACKAGE_KIND
#error "VELNOR_PACKAGE_KIND must be defined by the build"
#endif

namespace velnor::shell::builtin {

namespace {

Answer register_listener(AreaState& s, const Invocation& inv) {
  auto args = decode<ListenArgs>(inv.args);
  if (!args) return fail(args.error());
  std::string_view webview = inv.caller.webview_label;
  if (!s.webview(webview)) return fail("the calling web view is gone");
  auto id =
      s.events.listen(args->event, webview, static_cast<std::uint64_t>(args->handler.value), ListenerKind::app_event);
  if (!id) return fail(id.error());
  s.watch_webview(webview);
  return Json(*id);
}

Answer remove_listener(AreaState& s, const Invocation& inv) {
  auto args = decode<UnlistenArgs>(inv.args);
  if (!args) return fail(args.error());
  auto done = s.events.unlisten(args->event, static_cast<std::uint64_t>(args->id.value), inv.caller.webview_label,
                                ListenerKind::app_event);
  if (!done) return fail(done.error());
  return Json(nullptr);
}

}  // namespace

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
          {"register_listener", register_listener},
          {"remove_listener", remove_listener},
      });
}

}  // namespace velnor::shell::builtin
