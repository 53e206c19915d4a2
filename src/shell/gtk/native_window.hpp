// Internal to the GTK backend: the native parts of a window, and the directory of the live ones
// that the backend keeps and hands to the built-in command areas.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "shell/host_service.hpp"
#include "shell/webview.hpp"

namespace velnor::shell::gtk {

struct NativeWindow {
  std::string label;  // the window's, and its one web view's
  GtkWindow* window = nullptr;
  GtkBox* content = nullptr;  // vertical box: an optional menu bar above the web view
  WebKitWebView* webview = nullptr;
};

// The live native windows, by label. Event loop thread only; a window that has closed is gone
// from it at once.
class WindowDirectory {
 public:
  virtual ~WindowDirectory() = default;
  virtual NativeWindow* find(std::string_view label) = 0;  // null when there is none
  virtual std::vector<NativeWindow*> all() = 0;            // in label order
  // The web view of that window as the shell sees it (null when there is none).
  virtual WebView* webview(std::string_view label) = 0;
};

// Runs `script` in the page's own (main) world of `view`; queued, not waited for.
void evaluate_in_page(WebKitWebView* view, std::string_view script);

// The web-view shell's own command areas (app, event, image, menu, path, resources, tray,
// webview, window), handed to the bridge beside the host services. Both arguments must outlive
// the areas.
std::vector<HostService> builtin_services(WindowDirectory& windows, const config::AppConfig& config);

}  // namespace velnor::shell::gtk
