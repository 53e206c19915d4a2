// What the hooks see of a web view. Hooks run on the event loop's thread; both operations
// are queued to the web view and never waited for.
#pragma once
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace velnor::shell {

enum class LoadPhase { started, finished };

struct PageLoadEvent {
  url::Url url;
  LoadPhase phase;
};

class WebView {
 public:
  virtual ~WebView() = default;
  virtual std::string_view label() const = 0;
  virtual void evaluate_script(std::string_view script) = 0;
  // The address of the document the view shows now (empty before the first).
  virtual std::string address() const = 0;
  // Hands `deliveries` (JSON text: a list of events for the page's handlers) to the event script
  // in the page's own world; queued, not waited for.
  virtual void deliver_events(std::string_view deliveries) = 0;
  virtual void navigate(const url::Url& target) = 0;
  // The window holding this web view comes forward: de-iconified, raised and focused.
  virtual void bring_forward() = 0;
};

}  // namespace velnor::shell
