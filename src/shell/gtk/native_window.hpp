// Internal to the GTK backend: a window's native parts, which the backend makes and the built-in
// areas reach through the portable NativeWindow, and the areas themselves.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "desktop/desktop.hpp"
#include "shell/builtin/native_window.hpp"
#include "shell/builtin/window_directory.hpp"
#include "shell/host_service.hpp"
#include "shell/webview.hpp"

namespace velnor::shell::gtk {

// Positions and sizes are GTK's logical units times the window's scale factor.
class NativeWindow final : public builtin::NativeWindow {
 public:
  GtkWindow* window = nullptr;
  GtkBox* content = nullptr;  // vertical box: an optional menu bar above the web view
  WebKitWebView* webview = nullptr;
  WebView* view = nullptr;   // what the shell sees of `webview`
  Engine* engine = nullptr;  // the engine of `webview`

  WebView* shell_view() override { return webview ? view : nullptr; }
  bool holds_menu_bar() override { return content != nullptr; }
  // window.cpp
  Expected<builtin::Geometry> geometry() override;
  builtin::WindowFlags flags() override;
  Expected<std::string> title() override;
  builtin::Theme theme() override;
  Expected<builtin::Displays> displays() override;
  Expected<builtin::Point> cursor_position() override;
  void perform(builtin::Predefined item) override;
  void show_about(const About& about) override;
  // webview.cpp
  Rect webview_bounds() override;
  Expected<bool> toggle_devtools() override;

 private:
  void edit(builtin::Predefined command);
};

// The program's About window over `parent` (about_gtk.cpp): one per window, brought forward when
// asked again.
void show_about(GtkWindow* parent, const About& about);

// Runs `script` in the page's own (main) world of `view`; queued, not waited for.
void evaluate_in_page(WebKitWebView* view, std::string_view script);

// The web-view shell's own command areas, handed to the bridge beside the host services. The
// windows and the configuration must outlive the areas; `desktop` is where the About window's link
// goes.
std::vector<HostService> builtin_services(builtin::WindowDirectory& windows, const config::AppConfig& config,
                                          std::shared_ptr<desktop::Desktop> desktop = nullptr);

}  // namespace velnor::shell::gtk
