#include "shell/app_handle.hpp"

namespace velnor::shell {

namespace detail {
bool AppCore::has_window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  return windows_.find(label) != windows_.end();
}
void AppCore::window_opened(std::string label) {
  std::lock_guard lock(mutex_);
  windows_.insert(std::move(label));
}
void AppCore::window_closed(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}
}  // namespace detail

std::optional<WindowRef> AppHandle::find_window(std::string_view label) const {
  if (!core_->has_window(label)) return std::nullopt;
  return WindowRef(core_, std::string(label));
}

Expected<void> WindowRef::with_webview(std::function<void(WebView&)> action) const {
  // The window is looked up again on the loop: it may have closed since the handle was taken.
  bool queued = core_->post([core = core_, label = label_, action = std::move(action)] {
    if (WebView* view = core->webview(label)) action(*view);
  });
  if (!queued) return fail("the event loop has ended");
  return {};
}

Expected<void> WindowRef::navigate(url::Url target) const {
  return with_webview([target = std::move(target)](WebView& view) { view.navigate(target); });
}

Expected<void> WindowRef::bring_forward() const {
  return with_webview([](WebView& view) { view.bring_forward(); });
}

Expected<void> WindowRef::evaluate_script(std::string script) const {
  return with_webview([script = std::move(script)](WebView& view) { view.evaluate_script(script); });
}

}  // namespace velnor::shell
