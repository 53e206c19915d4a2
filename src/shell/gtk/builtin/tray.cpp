// The tray area: StatusNotifierItem icons through libayatana-appindicator. The protocol takes
// icons by name from a theme folder, so an icon image is written as a PNG into a private
// folder and named there. What the protocol lacks is kept as a setting without effect: the
// template-icon flag (macOS) and menu-on-left-click (hosts open the menu on any click). The
// item's title is what hosts show on hover, so the tooltip goes there; the title the page sets
// is the label shown beside the icon.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/builtin/paths.hpp"
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

class TrayIcon : public Resource {
 public:
  TrayIcon(const StatePtr& state, std::string id, std::uint64_t serial)
      : state_(state), app_id_(state->config.identity.identifier), id_(std::move(id)), serial_(serial) {
    std::string name = "velnor_tray_" + std::to_string(serial);
    indicator_ = app_indicator_new(name.c_str(),
                                   app_id_.c_str(),
                                   APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    set_menu_widget(build_gtk_menu(state, nullptr, std::string(config::MAIN_WINDOW_LABEL)));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }
  ~TrayIcon() override { take_down(); }
  std::string_view kind() const override { return "tray"; }
  void on_close() override { remove(); }

  const std::string& id() const { return id_; }
  bool removed() const { return indicator_ == nullptr; }
  AppIndicator* indicator() const { return indicator_; }

  // Takes the icon off the desktop and out of the id registry; the handle stays valid but
  // every further command on it fails.
  void remove() {
    if (auto state = state_.lock()) {
      auto it = state->trays.find(id_);
      if (it != state->trays.end() && it->second.get() == this) state->trays.erase(it);
    }
    take_down();
  }

  Expected<void> set_icon(std::shared_ptr<Image> image) {
    icon_ = std::move(image);
    return write_icon();
  }

  Expected<void> set_temp_dir(std::optional<std::string> dir) {
    if (dir) {
      if (!paths::is_absolute(*dir)) return fail("the folder for tray icons must be an absolute path");
      *dir = paths::normalize(*dir);
    }
    temp_dir_ = std::move(dir);
    return icon_ ? write_icon() : Expected<void>{};
  }

  void set_menu(std::shared_ptr<MenuNode> menu) {
    menu_ = std::move(menu);
    redraw_menu();
  }

  void redraw_menu() {
    if (!indicator_) return;
    if (auto state = state_.lock()) {
      set_menu_widget(build_gtk_menu(state, menu_, std::string(config::MAIN_WINDOW_LABEL)));
    }
  }

  bool show_menu_on_left_click = true;
  bool icon_as_template = false;

 private:
  void set_menu_widget(GtkWidget* menu) {
    g_object_ref_sink(menu);
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    if (menu_widget_) {
      gtk_widget_destroy(menu_widget_);
      g_object_unref(menu_widget_);
    }
    menu_widget_ = menu;
  }

  std::string icon_dir() const {
    if (temp_dir_) return *temp_dir_;
    return std::string(g_get_user_runtime_dir()) + "/" +
           app_id_ + "/tray-icons";
  }

  // A new file name for every icon: hosts cache icons by name.
  Expected<void> write_icon() {
    if (!indicator_) return fail("the tray icon was removed");
    if (!icon_) {
      app_indicator_set_icon_full(indicator_,
                                  app_id_.c_str(),
                                  "");
      drop_icon_file();
      return {};
    }
    std::string dir = icon_dir();
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
      return fail("cannot create " + dir + ": " + std::strerror(errno));
    }
    std::string name = "velnor-tray-" + std::to_string(serial_) + "-" + std::to_string(++icon_serial_);
    std::string file = dir + "/" + name + ".png";

    GdkPixbuf* pixbuf = pixbuf_from_image(*icon_);
    gchar* png = nullptr;
    gsize length = 0;
    GError* error = nullptr;
    bool encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &length, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!encoded) {
      std::string why = error ? error->message : "unknown error";
      g_clear_error(&error);
      return fail("cannot encode the tray icon: " + why);
    }
    // Never through a link someone left there, never over a file that exists.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      g_free(png);
      return fail("cannot write " + file + ": " + std::strerror(errno));
    }
    bool written = ::write(fd, png, length) == static_cast<ssize_t>(length);
    written = (::close(fd) == 0) && written;
    g_free(png);
    if (!written) {
      ::unlink(file.c_str());
      return fail("cannot write " + file);
    }
    app_indicator_set_icon_theme_path(indicator_, dir.c_str());
    app_indicator_set_icon_full(indicator_, name.c_str(), "");
    drop_icon_file();
    icon_file_ = file;
    return {};
  }

  void drop_icon_file() {
    if (!icon_file_.empty()) ::unlink(icon_file_.c_str());
    icon_file_.clear();
  }

  void take_down() {
    if (indicator_) {
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator_);
      indicator_ = nullptr;
    }
    if (menu_widget_) {
      gtk_widget_destroy(menu_widget_);
      g_object_unref(menu_widget_);
      menu_widget_ = nullptr;
    }
    drop_icon_file();
  }

  std::weak_ptr<State> state_;
  std::string app_id_;  // names the indicator and its icon folder
  std::string id_;
  std::uint64_t serial_;
  std::uint64_t icon_serial_ = 0;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_widget_ = nullptr;
  std::shared_ptr<MenuNode> menu_;
  std::shared_ptr<Image> icon_;
  std::optional<std::string> temp_dir_;
  std::string icon_file_;
};

void refresh_tray_menus(const StatePtr& state) {
  for (auto& [id, tray] : state->trays) tray->redraw_menu();
}

namespace {

Expected<std::shared_ptr<TrayIcon>> tray_arg(State& s, const Json& args) {
  auto rid = integer_arg(args, "rid", 1, UINT32_MAX);
  if (!rid) return fail(rid.error());
  auto tray = s.resources.get_as<TrayIcon>(static_cast<ResourceId>(*rid), "tray icon");
  if (!tray) return tray;
  if ((*tray)->removed()) return fail("the tray icon was removed");
  return tray;
}

// A handle argument that may be null to clear: nullopt when absent or null.
Expected<std::optional<ResourceId>> optional_rid(const Json& args, std::string_view key) {
  auto rid = optional_integer_arg(args, key, 1, UINT32_MAX);
  if (!rid) return fail(rid.error());
  if (!*rid) return std::optional<ResourceId>{};
  return std::optional<ResourceId>{static_cast<ResourceId>(**rid)};
}

Expected<std::shared_ptr<Image>> image_of(State& s, ResourceId rid) {
  return s.resources.get_as<Image>(rid, "image");
}

Expected<std::shared_ptr<MenuNode>> menu_of(State& s, ResourceId rid) {
  auto menu = s.resources.get_as<MenuNode>(rid, "menu");
  if (!menu) return menu;
  if (!(*menu)->is_container()) return fail("a tray icon takes a menu or submenu");
  return menu;
}

// Applies one setting from `o` if present; shared by new (all options) and the setters.
Expected<void> apply(State& s, TrayIcon& tray, const Json& o, std::string_view key) {
  if (!o.is_object() || !o.contains(key)) return {};
  if (key == "icon") {
    auto rid = optional_rid(o, "icon");
    if (!rid) return fail(rid.error());
    if (!*rid) return tray.set_icon(nullptr);
    auto image = image_of(s, **rid);
    if (!image) return fail(image.error());
    return tray.set_icon(*image);
  }
  if (key == "menu") {
    auto rid = optional_rid(o, "menu");
    if (!rid) return fail(rid.error());
    if (!*rid) {
      tray.set_menu(nullptr);
      return {};
    }
    auto menu = menu_of(s, **rid);
    if (!menu) return fail(menu.error());
    tray.set_menu(*menu);
    return {};
  }
  if (key == "tooltip" || key == "title") {
    auto text = arg<std::optional<std::string>>(o, key);
    if (!text) return fail(text.error());
    const char* value = *text ? (*text)->c_str() : "";
    if (key == "tooltip") {
      app_indicator_set_title(tray.indicator(), value);
    } else {
      app_indicator_set_label(tray.indicator(), value, value);
    }
    return {};
  }
  if (key == "tempDirPath") {
    auto dir = arg<std::optional<std::string>>(o, "tempDirPath");
    if (!dir) return fail(dir.error());
    return tray.set_temp_dir(*dir);
  }
  if (key == "iconAsTemplate" || key == "showMenuOnLeftClick") {
    auto flag = bool_arg(o, key);
    if (!flag) return fail(flag.error());
    (key == "iconAsTemplate" ? tray.icon_as_template : tray.show_menu_on_left_click) = *flag;
    return {};
  }
  if (key == "visible") {
    auto visible = bool_arg(o, "visible");
    if (!visible) return fail(visible.error());
    app_indicator_set_status(tray.indicator(), *visible ? APP_INDICATOR_STATUS_ACTIVE
                                                        : APP_INDICATOR_STATUS_PASSIVE);
    return {};
  }
  return {};
}

AreaHandler setter(const std::string& key) {
  return [key](State& s, const Invocation& inv) -> CommandResult {
    auto tray = tray_arg(s, inv.args);
    if (!tray) return fail(tray.error());
    if (!inv.args.contains(key)) return fail("missing argument \"" + key + "\"");
    if (auto ok = apply(s, **tray, inv.args, key); !ok) return fail(ok.error());
    return Json(nullptr);
  };
}

}  // namespace

HostService tray_area(const StatePtr& state) {
  return make_area(
      "tray", state,
      {
          {"new", [](State& s, const Invocation& inv) -> CommandResult {
             const Json& o = inv.args.contains("options") ? inv.args["options"] : inv.args;
             auto id = arg<std::optional<std::string>>(o, "id");
             if (!id) return fail(id.error());
             std::uint64_t serial = s.next_tray_serial++;
             std::string tray_id = id->value_or("velnor-tray-" + std::to_string(serial));
             if (s.trays.count(tray_id)) return fail("a tray icon with id \"" + tray_id + "\" exists");
             auto tray = std::make_shared<TrayIcon>(s.shared_from_this(), tray_id, serial);
             // Folder first: the icon is written there.
             for (auto key : {"tempDirPath", "icon", "menu", "tooltip", "title", "iconAsTemplate",
                              "showMenuOnLeftClick", "visible"}) {
               if (auto ok = apply(s, *tray, o, key); !ok) {
                 tray->remove();
                 return fail(ok.error());
               }
             }
             auto rid = s.resources.add(tray);
             if (!rid) {
               tray->remove();
               return fail(rid.error());
             }
             s.trays.emplace(tray_id, tray);
             return Json::array({*rid, tray_id});
           }},
          {"get_by_id", [](State& s, const Invocation& inv) -> CommandResult {
             auto id = string_arg(inv.args, "id");
             if (!id) return fail(id.error());
             auto it = s.trays.find(*id);
             if (it == s.trays.end()) return Json(nullptr);
             auto rid = s.resources.find_or_add(it->second);
             if (!rid) return fail(rid.error());
             return Json(*rid);
           }},
          {"remove_by_id", [](State& s, const Invocation& inv) -> CommandResult {
             auto id = string_arg(inv.args, "id");
             if (!id) return fail(id.error());
             auto it = s.trays.find(*id);
             if (it == s.trays.end()) return fail("no tray icon with id \"" + *id + "\"");
             auto tray = it->second;
             tray->remove();
             return Json(nullptr);
           }},
          {"set_icon", setter("icon")},
          {"set_menu", setter("menu")},
          {"set_tooltip", setter("tooltip")},
          {"set_title", setter("title")},
          {"set_visible", setter("visible")},
          {"set_temp_dir_path", setter("tempDirPath")},
          {"set_icon_as_template", setter("iconAsTemplate")},
          {"set_show_menu_on_left_click", setter("showMenuOnLeftClick")},
      });
}

}  // namespace velnor::shell::gtk::builtin
