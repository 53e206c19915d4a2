// Shared by the built-in command areas on GTK: the state they keep beside the portable one, what
// the portable areas reach of GTK, and the small helpers the GTK files share.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builtin/areas.hpp"
#include "shell/gtk/native_window.hpp"

namespace velnor::shell::gtk::builtin {

using namespace velnor::shell::builtin;

struct State final : AreaState {
  using AreaState::AreaState;
  std::shared_ptr<State> self() { return std::static_pointer_cast<State>(shared_from_this()); }

  bool menu_refresh_queued = false;

  void watch_webview(std::string_view label) override;
  void draw_menus() override;
  Expected<void> popup_menu(const std::shared_ptr<MenuNode>& menu, shell::builtin::NativeWindow& window,
                            std::optional<Point> at) override;
  Expected<std::shared_ptr<TrayIcon>> add_tray(std::string id, std::uint64_t serial) override;
};

using StatePtr = std::shared_ptr<State>;

// Menus: built from the tree, for a menu bar, a pop-up or a tray icon. Drawn again whenever
// the tree changes, so every widget reflects the tree.
void queue_menu_refresh(State& state);  // from inside a menu's own signal handlers
GtkWidget* build_gtk_menu(const StatePtr& state, const std::shared_ptr<MenuNode>& menu, std::string window_label);

// GdkPixbuf views of our images; the caller owns the result.
GdkPixbuf* pixbuf_from_image(const Image& image);
// gdk-pixbuf's loaders, for the image area.
Expected<std::shared_ptr<Image>> decode_with_pixbuf(const std::vector<std::uint8_t>& bytes,
                                                    const EncodedImageInfo& info, ImageRoom room);

// The desktop's well-known folders, for the path area.
Folders xdg_folders();

}  // namespace velnor::shell::gtk::builtin
