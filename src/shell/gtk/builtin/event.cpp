// The event area: pages listen to named events and emit them to every web view or to one.
// The host relays: it keeps who listens where and runs the page script's dispatch() there.
#include "shell/builtin/area_args.hpp"
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::embedded {
extern const std::string_view EVENT_SCRIPT;
}

namespace velnor::shell::gtk::builtin {

namespace {

Expected<void> check_event_name(const std::string& event) {
  if (!is_valid_event_name(event)) return fail("invalid event name \"" + event + "\"");
  return {};
}

}  // namespace

CommandResult register_listener(State& state, EventRegistry& registry, const Invocation& inv) {
  auto args = decode<ListenArgs>(inv.args);
  if (!args) return fail(args.error());
  std::string_view webview = inv.caller.webview_label;
  NativeWindow* window = state.windows.find(inv.caller.window_label);
  if (!window || !window->webview) return fail("the calling web view is gone");
  auto id = registry.listen(args->event, webview, static_cast<std::uint64_t>(args->handler.value));
  if (!id) return fail(id.error());
  watch_webview(state.shared_from_this(), window->webview, webview);
  return Json(*id);
}

CommandResult remove_listener(EventRegistry& registry, const Invocation& inv) {
  auto args = decode<UnlistenArgs>(inv.args);
  if (!args) return fail(args.error());
  auto done = registry.unlisten(args->event, static_cast<std::uint64_t>(args->id.value), inv.caller.webview_label);
  if (!done) return fail(done.error());
  return Json(nullptr);
}

HostService event_area(const StatePtr& state) {
  return make_area("event", state,
                   {
                       {"listen", [](State& s, const Invocation& inv) { return register_listener(s, s.events, inv); }},
                       {"unlisten", [](State& s, const Invocation& inv) { return remove_listener(s.events, inv); }},
                       {"emit",
                        [](State& s, const Invocation& inv) -> CommandResult {
                          auto args = decode<EmitArgs>(inv.args);
                          if (!args) return fail(args.error());
                          if (auto ok = check_event_name(args->event); !ok) return fail(ok.error());
                          deliver_event(s, args->event, args->payload);
                          return Json(nullptr);
                        }},
                       {"emit_to",
                        [](State& s, const Invocation& inv) -> CommandResult {
                          auto args = decode<EmitToArgs>(inv.args);
                          if (!args) return fail(args.error());
                          if (auto ok = check_event_name(args->event); !ok) return fail(ok.error());
                          deliver_event(s, args->event, args->payload, args->target.label);
                          return Json(nullptr);
                        }},
                   },
                   std::string(velnor::embedded::EVENT_SCRIPT));
}

}  // namespace velnor::shell::gtk::builtin
