// The event area: pages listen to named events and emit them to every web view or to one.
// The host relays: it keeps who listens where and runs the page script's dispatch() there.
#include <nlohmann/json.hpp>

#include "shell/builtin/area_args.hpp"
#include "shell/builtin/areas.hpp"

namespace velnor::shell::builtin {

namespace {

// Shared by emit and emit_to, which call it before delivery, so a refused name reaches no page;
// the error quotes the name as sent.
Expected<void> check_event_name(const std::string& event) {
  if (!is_valid_event_name(event)) return fail("invalid event name \"" + event + "\"");
  return {};
}

// The listener belongs to the caller's own web view: the label comes from the backend's caller,
// not from the arguments, so a page cannot subscribe another view. The id answered is what
// unlisten takes back.
Answer listen(AreaState& s, const Invocation& inv) {
  auto args = decode<ListenArgs>(inv.args);
  if (!args) return fail(args.error());
  std::string_view webview = inv.caller.webview_label;
  // For a closed window the removal hook set in builtin_areas has already run, so a listener added
  // now would not be dropped by it.
  if (!s.webview(webview)) return fail("the calling web view is gone");
  auto id = s.events.listen(args->event, webview, static_cast<std::uint64_t>(args->handler.value));
  if (!id) return fail(id.error());
  // Comes after the registration, so a refused one starts no watch.
  s.watch_webview(webview);
  return Json(*id);
}

Answer unlisten(AreaState& s, const Invocation& inv) {
  auto args = decode<UnlistenArgs>(inv.args);
  if (!args) return fail(args.error());
  // Names no listener kind, where the app area's remove_listener passes ListenerKind::app_event.
  auto done = s.events.unlisten(args->event, static_cast<std::uint64_t>(args->id.value), inv.caller.webview_label);
  if (!done) return fail(done.error());
  return Json(nullptr);
}

}  // namespace

HostService event_area(const AreaPtr& state, std::string page_script) {
  return make_area<AreaState>("event", state,
                              {
                                  {"listen", listen},
                                  {"unlisten", unlisten},
                                  {"emit",
                                   [](AreaState& s, const Invocation& inv) -> Answer {
                                     auto args = decode<EmitArgs>(inv.args);
                                     if (!args) return fail(args.error());
                                     if (auto ok = check_event_name(args->event); !ok) return fail(ok.error());
                                     // With no target given, listeners in every web view are
                                     // addressed, and nothing here leaves out the sender's.
                                     deliver_event(s, args->event, args->payload);
                                     return Json(nullptr);
                                   }},
                                  {"emit_to",
                                   [](AreaState& s, const Invocation& inv) -> Answer {
                                     auto args = decode<EmitToArgs>(inv.args);
                                     if (!args) return fail(args.error());
                                     if (auto ok = check_event_name(args->event); !ok) return fail(ok.error());
                                     // deliver_event returns nothing, so the page gets null
                                     // whether or not the labelled view had a listener.
                                     deliver_event(s, args->event, args->payload, args->target.label);
                                     return Json(nullptr);
                                   }},
                              },
                              std::move(page_script));
}

}  // namespace velnor::shell::builtin
