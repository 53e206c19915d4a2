// Shared by the built-in command areas on GTK: the state they keep beside the portable one (the
// windows), what the portable areas reach of GTK, and the small helpers the GTK files share.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/builtin/areas.hpp"
#include "shell/gtk/native_window.hpp"

namespace velnor::shell::gtk::builtin {

using namespace velnor::shell::builtin;

struct State final : AreaState {
  State(WindowDirectory& windows, const config::AppConfig& config) : AreaState(config), windows(windows) {}
  std::shared_ptr<State> self() { return std::static_pointer_cast<State>(shared_from_this()); }

  WindowDirectory& windows;
  bool menu_refresh_queued = false;

  WebView* webview(std::string_view label) override { return windows.webview(label); }
  void watch_webview(std::string_view label) override;
  void draw_menus() override;
  Expected<void> menu_bar_place(std::string_view window_label) override;
  Expected<void> popup_menu(const std::shared_ptr<MenuNode>& menu, std::string_view window_label,
                            std::optional<PointArgs> at) override;
  Expected<std::shared_ptr<TrayIcon>> add_tray(std::string id, std::uint64_t serial) override;
};

using StatePtr = std::shared_ptr<State>;
using AreaHandler = StateHandler<State>;

// The window a command acts on: the one named by the "label" argument, else the caller's.
Expected<NativeWindow*> target_window(State& state, const Invocation& inv);
// The same for a web view. Each window carries one web view under the window's own label, so
// a web view is found by the window that holds it.
Expected<NativeWindow*> target_webview(State& state, const Invocation& inv);

// Menus: built from the tree, for a menu bar, a pop-up or a tray icon. Drawn again whenever
// the tree changes, so every widget reflects the tree.
void queue_menu_refresh(State& state);  // from inside a menu's own signal handlers
GtkWidget* build_gtk_menu(const StatePtr& state, const std::shared_ptr<MenuNode>& menu, std::string window_label);

// GdkPixbuf views of our images; the caller owns the result.
GdkPixbuf* pixbuf_from_image(const Image& image);
// gdk-pixbuf's loaders, for the image area.
Expected<std::shared_ptr<Image>> decode_with_pixbuf(const std::vector<std::uint8_t>& bytes,
                                                    const EncodedImageInfo& info, ImageRoom room);

HostService path_area(const StatePtr& state);
HostService webview_area(const StatePtr& state);
HostService window_area(const StatePtr& state);

}  // namespace velnor::shell::gtk::builtin
