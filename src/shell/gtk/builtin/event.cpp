// The event area: pages listen to named events and emit them to every web view or to one.
// The host relays: it keeps who listens where and runs the page script's dispatch() there.
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::embedded {
extern const std::string_view EVENT_SCRIPT;
}

namespace velnor::shell::gtk::builtin {

CommandResult register_listener(State& state, EventRegistry& registry, const Invocation& inv) {
  auto event = string_arg(inv.args, "event");
  if (!event) return fail(event.error());
  auto handler = integer_arg(inv.args, "handler", 0, (1LL << 53) - 1);
  if (!handler) return fail(handler.error());
  std::string_view webview = inv.caller.webview_label;
  NativeWindow* window = state.windows.find(inv.caller.window_label);
  if (!window || !window->webview) return fail("the calling web view is gone");
  auto id = registry.listen(*event, webview, static_cast<std::uint64_t>(*handler));
  if (!id) return fail(id.error());
  watch_webview(state.shared_from_this(), window->webview, webview);
  return Json(*id);
}

CommandResult remove_listener(EventRegistry& registry, const Invocation& inv) {
  auto event = string_arg(inv.args, "event");
  if (!event) return fail(event.error());
  auto id = integer_arg(inv.args, "id", 0, (1LL << 53) - 1);
  if (!id) return fail(id.error());
  auto done = registry.unlisten(*event, static_cast<std::uint64_t>(*id), inv.caller.webview_label);
  if (!done) return fail(done.error());
  return Json(nullptr);
}

namespace {

// emit_to's target: a label, or an object carrying one ({ "label": "main" }).
Expected<std::string> target_label(const Json& args) {
  auto it = args.find("target");
  if (it != args.end() && it->is_object()) return string_arg(*it, "label");
  return string_arg(args, "target");
}

}  // namespace

HostService event_area(const StatePtr& state) {
  return make_area(
      "event", state,
      {
          {"listen",
           [](State& s, const Invocation& inv) { return register_listener(s, s.events, inv); }},
          {"unlisten",
           [](State& s, const Invocation& inv) { return remove_listener(s.events, inv); }},
          {"emit",
           [](State& s, const Invocation& inv) -> CommandResult {
             auto event = string_arg(inv.args, "event");
             if (!event) return fail(event.error());
             if (!is_valid_event_name(*event)) return fail("invalid event name \"" + *event + "\"");
             Json payload = inv.args.is_object() ? inv.args.value("payload", Json(nullptr)) : Json();
             deliver_event(s, *event, payload);
             return Json(nullptr);
           }},
          {"emit_to",
           [](State& s, const Invocation& inv) -> CommandResult {
             auto event = string_arg(inv.args, "event");
             if (!event) return fail(event.error());
             if (!is_valid_event_name(*event)) return fail("invalid event name \"" + *event + "\"");
             auto target = target_label(inv.args);
             if (!target) return fail(target.error());
             Json payload = inv.args.is_object() ? inv.args.value("payload", Json(nullptr)) : Json();
             deliver_event(s, *event, payload, *target);
             return Json(nullptr);
           }},
      },
      std::string(velnor::embedded::EVENT_SCRIPT));
}

}  // namespace velnor::shell::gtk::builtin
