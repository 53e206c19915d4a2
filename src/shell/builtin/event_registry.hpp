// Who listens to which event in which web view. The host keeps only this bookkeeping; the
// handlers themselves stay in the page, known to the host by the number the page gave them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "shell/host_service.hpp"
#include "shell/webview.hpp"

namespace velnor::shell::builtin {

// Whether events go into the page now shown at `page_address`: only a page of the service's own
// origin (that of `service_location`: same scheme, host and port, as the permission check
// reads it). Listeners are the service's pages', and what they emit is the service's data; a
// page of another site the window may show meanwhile (a sign-in partner) gets none of it.
bool delivers_into(std::string_view page_address, std::string_view service_location);

// Letters, digits, '-', '/', ':' and '_', at most 256 of them.
bool is_valid_event_name(std::string_view name);

// Who a listener listens to: the events pages emit (the event area), or the application's own
// (the app area). Both are kept here, so a new document drops them alike on every platform.
enum class ListenerKind { page_event, app_event };

struct Listener {
  std::uint64_t id;
  std::string event;
  std::string webview;    // where the handler lives
  std::uint64_t handler;  // the page's own number for it
  ListenerKind kind = ListenerKind::page_event;
};

class EventRegistry {
 public:
  Expected<std::uint64_t> listen(std::string_view event, std::string_view webview, std::uint64_t handler,
                                 ListenerKind kind = ListenerKind::page_event);
  // Only the web view that registered a listener may end it.
  Expected<void> unlisten(std::string_view event, std::uint64_t id, std::string_view webview,
                          ListenerKind kind = ListenerKind::page_event);
  // Listeners of `event`, in every web view or only in `target`.
  std::vector<Listener> listeners(std::string_view event, std::optional<std::string_view> target = std::nullopt,
                                  ListenerKind kind = ListenerKind::page_event) const;
  // A web view that loaded a new document has no handlers left.
  void forget_webview(std::string_view webview);
  std::size_t size() const { return listeners_.size(); }

 private:
  std::vector<Listener> listeners_;
  std::uint64_t next_ = 1;
};

// Hands `payload` to each of `listeners`, one hand-over per web view carrying every delivery for
// it, into pages of the service only (`delivers_into`). `find` gives the live web view of a
// label, or null.
void deliver(const std::vector<Listener>& listeners, std::string_view event, const Json& payload,
             const std::function<WebView*(std::string_view)>& find, std::string_view service_location);

}  // namespace velnor::shell::builtin
