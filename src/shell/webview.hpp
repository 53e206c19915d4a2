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
  virtual void navigate(const url::Url& target) = 0;
  // The window holding this web view comes forward: de-iconified, raised and focused.
  virtual void bring_forward() = 0;
};

}  // namespace velnor::shell
