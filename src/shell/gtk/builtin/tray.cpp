// Tray icons on GTK: StatusNotifierItem icons through libayatana-appindicator. The protocol takes
// icons by name from a theme folder, so an icon image is written as a PNG into a private
// folder and named there. What the protocol lacks is kept as a setting without effect:
// menu-on-left-click (hosts open the menu on any click). The item's title is what hosts show on
// hover, so the tooltip goes there; the title the page sets is the label shown beside the icon.
#include <fcntl.h>
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "shell/builtin/paths.hpp"
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

namespace {

// The path with the links of its existing part resolved and "." and ".." folded, or nothing when
// the existing part cannot be read.
std::optional<std::string> resolved(const std::string& path) {
  std::error_code error;
  auto real = std::filesystem::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return real.string();
}

// The folder of tray icons below the program's runtime or cache folder. Only that subfolder:
// the web engine keeps its caches in the program's cache folder itself, and a page must not
// have icon files written among them.
constexpr const char* ICON_SUBFOLDER = "tray-icons";

std::string icon_root(const char* base, const std::string& app_id) {
  return std::string(base) + "/" + app_id + "/" + ICON_SUBFOLDER;
}

// A page may have icon files written only inside the program's own tray-icon folders: it must
// not make the program create folders and files wherever the user may write.
// The folder (an absolute path) is judged by where it really leads, so neither ".." nor a link
// can step out.
Expected<std::string> confine_icon_dir(const std::string& dir, const std::string& app_id) {
  const std::string roots[] = {icon_root(g_get_user_runtime_dir(), app_id), icon_root(g_get_user_cache_dir(), app_id)};
  auto real = resolved(dir);
  if (real) {
    for (const auto& root : roots) {
      if (paths::is_inside(*real, resolved(root).value_or(paths::normalize(root)))) return *real;
    }
  }
  return fail("the folder for tray icons must be inside " + roots[0] + " or " + roots[1] + ": " + dir +
              (real && *real != dir ? " leads to " + *real : std::string()));
}

}  // namespace

class GtkTrayIcon final : public TrayIcon {
 public:
  GtkTrayIcon(const StatePtr& state, std::string id, std::uint64_t serial)
      : TrayIcon(state, std::move(id)), state_(state), app_id_(state->config.identity.identifier), serial_(serial) {
    std::string name = "velnor_tray_" + std::to_string(serial);
    indicator_ = app_indicator_new(name.c_str(), app_id_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    set_menu_widget(build_gtk_menu(state, nullptr, std::string(config::MAIN_WINDOW_LABEL)));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
  }
  ~GtkTrayIcon() override { take_down(); }

  Expected<void> set_icon(std::shared_ptr<Image> image) override {
    icon_ = std::move(image);
    return write_icon();
  }

  // A folder refused, or one the icon cannot be written to, leaves the icon where it was.
  Expected<void> set_temp_dir(std::optional<std::string> dir) override {
    if (dir) {
      auto confined = confine_icon_dir(*dir, app_id_);
      if (!confined) return fail(confined.error());
      *dir = std::move(*confined);
    }
    auto previous = std::exchange(temp_dir_, std::move(dir));
    if (!icon_) return {};
    auto written = write_icon();
    if (!written) temp_dir_ = std::move(previous);
    return written;
  }

  void set_menu(std::shared_ptr<MenuNode> menu) override {
    menu_ = std::move(menu);
    redraw_menu();
  }

  void redraw_menu() override {
    if (!indicator_) return;
    if (auto state = state_.lock()) {
      set_menu_widget(build_gtk_menu(state, menu_, std::string(config::MAIN_WINDOW_LABEL)));
    }
  }

  // The item's title is what hosts show on hover, so the tooltip goes there.
  void set_tooltip(const std::string& text) override {
    if (indicator_) app_indicator_set_title(indicator_, text.c_str());
  }
  void set_title(const std::string& text) override {
    if (indicator_) app_indicator_set_label(indicator_, text.c_str(), text.c_str());
  }
  void set_visible(bool visible) override {
    if (indicator_)
      app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
  }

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

  std::string icon_dir() const { return temp_dir_ ? *temp_dir_ : icon_root(g_get_user_runtime_dir(), app_id_); }

  // A new file name for every icon: hosts cache icons by name.
  Expected<void> write_icon() {
    if (!indicator_) return fail("the tray icon was removed");
    if (!icon_) {
      app_indicator_set_icon_full(indicator_, app_id_.c_str(), "");
      drop_icon_file();
      return {};
    }
    std::string dir = icon_dir();
    if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
      return fail("cannot create " + dir + ": " + std::strerror(errno));
    }
    std::string name = "velnor-tray-" + std::to_string(serial_) + "-" + std::to_string(++icon_serial_);
    std::string file = dir + "/" + name + ".png";

    g_autoptr(GdkPixbuf) pixbuf = pixbuf_from_image(*icon_);
    g_autofree gchar* png = nullptr;
    gsize length = 0;
    g_autoptr(GError) error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &png, &length, "png", &error, nullptr))
      return fail(std::string("cannot encode the tray icon: ") + (error ? error->message : "unknown error"));
    // Never through a link someone left there, never over a file that exists.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot write " + file + ": " + std::strerror(errno));
    bool written = ::write(fd, png, length) == static_cast<ssize_t>(length);
    written = (::close(fd) == 0) && written;
    if (!written) {
      ::unlink(file.c_str());
      return fail("cannot write " + file);
    }
    add_to_icon_search_path(dir);
    app_indicator_set_icon_theme_path(indicator_, dir.c_str());
    app_indicator_set_icon_full(indicator_, name.c_str(), "");
    drop_icon_file();
    icon_file_ = file;
    return {};
  }

  // Where no tray host is running, the library shows the icon through GTK itself and first looks
  // for the folder on the icon theme's search path, adding it if missing; that search reads past
  // the end of the path list (and can crash) whenever the folder is not on it. Put there first, the
  // folder is found and the search stops inside the list.
  static void add_to_icon_search_path(const std::string& dir) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &path, &count);
    bool present = false;
    for (gint i = 0; i < count && !present; ++i) present = dir == path[i];
    g_strfreev(path);
    if (!present) gtk_icon_theme_append_search_path(theme, dir.c_str());
  }

  void drop_icon_file() {
    if (!icon_file_.empty()) ::unlink(icon_file_.c_str());
    icon_file_.clear();
  }

  void take_down() override {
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
  std::uint64_t serial_;
  std::uint64_t icon_serial_ = 0;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_widget_ = nullptr;
  std::shared_ptr<MenuNode> menu_;
  std::shared_ptr<Image> icon_;
  std::optional<std::string> temp_dir_;
  std::string icon_file_;
};

Expected<std::shared_ptr<TrayIcon>> State::add_tray(std::string id, std::uint64_t serial) {
  return std::shared_ptr<TrayIcon>(std::make_shared<GtkTrayIcon>(self(), std::move(id), serial));
}

}  // namespace velnor::shell::gtk::builtin
