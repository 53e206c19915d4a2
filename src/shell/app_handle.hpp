// The application handle: a small copyable value that any thread may hold. Its requests are
// posted to the event loop and carried out there; none is waited for.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "shell/webview.hpp"

namespace velnor::shell {

namespace detail {
// Shared by every copy of the handle; the backend implements the loop-side parts.
class AppCore {
 public:
  virtual ~AppCore() = default;
  // Queues `task` to the event loop. False once the loop is gone.
  virtual bool post(std::function<void()> task) = 0;
  // Event loop thread only.
  virtual WebView* webview(std::string_view label) = 0;

  bool has_window(std::string_view label) const;
  void window_opened(std::string label);
  void window_closed(std::string_view label);

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> windows_;
};
}  // namespace detail

class WindowRef {
 public:
  WindowRef(std::shared_ptr<detail::AppCore> core, std::string label)
      : core_(std::move(core)), label_(std::move(label)) {}
  const std::string& label() const { return label_; }
  // Both are queued; the error result means the request could not be delivered.
  Expected<void> navigate(url::Url target) const;
  Expected<void> evaluate_script(std::string script) const;
  Expected<void> bring_forward() const;

 private:
  Expected<void> with_webview(std::function<void(WebView&)> action) const;
  std::shared_ptr<detail::AppCore> core_;
  std::string label_;
};

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppCore> core) : core_(std::move(core)) {}
  std::optional<WindowRef> find_window(std::string_view label) const;
  // Runs `task` on the event loop's thread. False once the loop is gone.
  bool post(std::function<void()> task) const { return core_->post(std::move(task)); }

 private:
  std::shared_ptr<detail::AppCore> core_;
};

}  // namespace velnor::shell
