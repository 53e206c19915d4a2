// A tray icon the page holds by handle. The tray area keeps the id registry and applies the
// page's settings; a backend puts the icon on its desktop and carries each setting out.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "shell/builtin/image.hpp"
#include "shell/builtin/menu_model.hpp"
#include "shell/builtin/resource_table.hpp"

namespace velnor::shell::builtin {

struct AreaState;

// Raised in the pages where the desktop tells of a click on a tray icon the page created; the
// payload is {"id", "button": "left"|"right"|"middle", "double": bool}. Desktops whose tray
// protocol keeps clicks to itself never raise it.
inline constexpr std::string_view TRAY_EVENT = "velnor://tray-event";

class TrayIcon : public Resource {
 public:
  TrayIcon(const std::shared_ptr<AreaState>& state, std::string id) : state_(state), id_(std::move(id)) {}
  std::string_view kind() const override { return "tray"; }
  void on_close() override { remove(); }

  const std::string& id() const { return id_; }
  bool removed() const { return removed_; }
  // Takes the icon off the desktop and out of the id registry; the handle stays valid but every
  // further command on it fails.
  void remove();

  // A setting the platform refuses leaves the icon as it was.
  virtual Expected<void> set_icon(std::shared_ptr<Image> image) = 0;  // null: none
  // Where the platform writes icon files, if it needs any; null: its own default.
  virtual Expected<void> set_temp_dir(std::optional<std::string> dir) = 0;
  virtual void set_menu(std::shared_ptr<MenuNode> menu) = 0;  // null: none
  virtual void redraw_menu() = 0;                             // the tree changed
  virtual void set_tooltip(const std::string& text) = 0;
  virtual void set_title(const std::string& text) = 0;
  virtual void set_visible(bool visible) = 0;

  bool show_menu_on_left_click = true;

 protected:
  // Off the desktop, for good; called once, by remove(). A platform's destructor takes the icon
  // down itself.
  virtual void take_down() = 0;
  std::shared_ptr<AreaState> state() const { return state_.lock(); }

 private:
  std::weak_ptr<AreaState> state_;
  std::string id_;
  bool removed_ = false;
};

}  // namespace velnor::shell::builtin
