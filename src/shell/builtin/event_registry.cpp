#include "shell/builtin/event_registry.hpp"

#include <map>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "url/url.hpp"

namespace velnor::shell::builtin {

bool delivers_into(std::string_view page_address, std::string_view service_location) {
  const auto page = url::Url::parse(page_address);
  const auto service = url::Url::parse(service_location);
  return page && service && page->has_host() && service->has_host() && page->scheme() == service->scheme() &&
         page->hostname() == service->hostname() && page->port() == service->port();
}

bool is_valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > 256) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

Expected<std::uint64_t> EventRegistry::listen(std::string_view event, std::string_view webview, std::uint64_t handler,
                                              ListenerKind kind) {
  if (!is_valid_event_name(event)) {
    return fail("invalid event name \"" + std::string(event) + "\": use letters, digits, '-', '/', ':' and '_'");
  }
  std::uint64_t id = next_++;
  listeners_.push_back({id, std::string(event), std::string(webview), handler, kind});
  return id;
}

Expected<void> EventRegistry::unlisten(std::string_view event, std::uint64_t id, std::string_view webview,
                                       ListenerKind kind) {
  auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
    return l.id == id && l.event == event && l.webview == webview && l.kind == kind;
  });
  if (it == listeners_.end()) {
    return fail("no listener " + std::to_string(id) + " for event \"" + std::string(event) + "\"");
  }
  listeners_.erase(it);
  return {};
}

std::vector<Listener> EventRegistry::listeners(std::string_view event, std::optional<std::string_view> target,
                                               ListenerKind kind) const {
  std::vector<Listener> out;
  for (const auto& l : listeners_) {
    if (l.event == event && l.kind == kind && (!target || l.webview == *target)) out.push_back(l);
  }
  return out;
}

void EventRegistry::forget_webview(std::string_view webview) {
  std::erase_if(listeners_, [&](const Listener& l) { return l.webview == webview; });
}

void deliver(const std::vector<Listener>& listeners, std::string_view event, const Json& payload,
             const std::function<WebView*(std::string_view)>& find, std::string_view service_location) {
  std::map<std::string, Json, std::less<>> per_view;
  for (const auto& l : listeners) {
    per_view[l.webview].push_back({{"event", event}, {"id", l.id}, {"handler", l.handler}, {"payload", payload}});
  }
  for (auto& [label, deliveries] : per_view) {
    WebView* view = find(label);
    if (!view || !delivers_into(view->address(), service_location)) continue;
    // Non-ASCII escaped: the text crosses into the page as it is.
    view->deliver_events(deliveries.dump(-1, ' ', true, Json::error_handler_t::replace));
  }
}

}  // namespace velnor::shell::builtin
