// The GTK 3 + WebKitGTK backend's platform pieces: GLib's main loop as the shell's loop, the web
// context, the windows with their WebKit view (whose signals become the view's controller's
// calls, view_gtk.cpp), the window directory the built-in areas use, one copy per session and the
// network monitor. Start-up's sequence and every rule are the portable shell's (shell/shell.hpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "console/console.hpp"
#include "console/startup_trace.hpp"
#include "shell/backend.hpp"
#include "shell/gtk/heap_report_gtk.hpp"
#include "shell/gtk/instance_gtk.hpp"
#include "shell/gtk/loop_queue.hpp"
#include "shell/gtk/native_window.hpp"
#include "shell/gtk/window_care_gtk.hpp"
#include "shell/shell.hpp"

namespace velnor::embedded {
extern const std::string_view RELAY_SCRIPT;
}  // namespace velnor::embedded

namespace velnor::shell {
namespace {

using gtk::NativeWindow;

// The isolated world the relay runs in, and the name of its message handler.
constexpr const char* RELAY_WORLD = "velnor";
constexpr const char* RELAY_HANDLER = "velnor";

// GLib's default main context: tasks as idle sources from any thread, timers as timeouts.
class GtkLoop final : public Loop {
 public:
  bool post(std::function<void()> task) override { return queue_.post(std::move(task)); }
  TimerId start_timer(std::chrono::milliseconds delay, std::function<void()> fire) override {
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer f) -> gboolean {
          (*static_cast<std::function<void()>*>(f))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fire)), [](gpointer f) { delete static_cast<std::function<void()>*>(f); });
  }
  void stop_timer(TimerId id) override { g_source_remove(static_cast<guint>(id)); }
  void close() { queue_.close(); }

 private:
  gtk::LoopQueue queue_;
};

class GtkBackend;

// A window: its native parts, WebKit as its view's engine, the window side its controller asks,
// and where its place is kept.
struct Window {
  NativeWindow native;
  WebKitUserContentManager* content_manager = nullptr;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<gtk::GtkWindowSide> side;
  std::unique_ptr<WindowStateKeeper> keeper;
  GtkBackend* backend = nullptr;
};

class GtkBackend final : public Backend, public Platform {
 public:
  explicit GtkBackend(AppSpec spec) {
    const config::AppConfig& config = *spec.context.config;
    context_ = make_web_context(config.identity.identifier);
    startup_trace::mark("web context created");
    gtk::attach_downloads(context_);
    set_default_icon(spec.context);
    startup_trace::mark("icons set");
    auto areas = gtk::builtin_services(directory_, config, spec.desktop);
    shell_ = std::make_unique<Shell>(std::move(spec), *this, std::move(areas));
  }

  [[noreturn]] void run() override { shell_->run(); }

  // ---- the platform ----
  Loop& loop() override { return loop_; }

  void run_loop() override {
    gtk::on_instance_activated([this] {
      for (auto& [label, window] : windows_) window->side->bring_forward();
    });
    gtk::report_heap_on_request();
    g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), this);
    gtk_main();
  }

  void quit_loop() override {
    loop_.close();
    gtk_main_quit();
  }

  Expected<void> open_window(const config::WindowConfig& conf, Shell& shell) override;

 private:
  static WebKitWebContext* make_web_context(std::string_view identifier) {
    const std::string id(identifier);
    g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
    g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
    g_autoptr(WebKitWebsiteDataManager) data =
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    startup_trace::mark("web context made");
    g_autofree char* cookies = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    startup_trace::mark("cookie storage set");
    // The web process shows pages from the network; keep it in its sandbox.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    gtk::apply_desktop_preferences(context);
    return context;
  }

  // The default icon first (the window system's small one), then every larger size we carry.
  static void set_default_icon(const Context& context) {
    GList* icons = nullptr;
    const Icon& icon = context.default_icon;
    if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
      icons = g_list_append(icons, gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                            icon.height, icon.width * 4, nullptr, nullptr));
    }
    for (std::string_view png : context.larger_icons) {
      g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      const bool read =
          loader && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
          gdk_pixbuf_loader_close(loader, nullptr);
      if (GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
        icons = g_list_append(icons, g_object_ref(pixbuf));
    }
    if (icons) gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }

  // Every frame gets the call primitive and the relay, so a call from any frame is answered and
  // judged by that frame's own address; the services' scripts serve the top document.
  WebKitUserContentManager* make_content_manager(const PageScripts& scripts) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    auto add_script = [&](std::string_view source, WebKitUserContentInjectedFrames frames, const char* world) {
      std::string text(source);
      WebKitUserScript* script =
          world ? webkit_user_script_new_for_world(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                   world, nullptr, nullptr)
                : webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                         nullptr);
      webkit_user_content_manager_add_script(ucm, script);
      webkit_user_script_unref(script);
    };
    add_script(embedded::RELAY_SCRIPT, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, RELAY_WORLD);
    add_script(scripts.call_primitive, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    if (!scripts.services.empty()) add_script(scripts.services, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, RELAY_HANDLER, RELAY_WORLD);
    return ucm;
  }

  static WebKitSettings* make_settings(const config::WindowConfig& conf) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, conf.javascript);
    // Pages may ask for new windows without a gesture of their own making; the controller lets
    // one out only shortly after a real user input, and never into this program.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Every document the view shows is loaded afresh, so each of its frames reports which site
    // it is (`PageFrames`); one brought back from the back-forward cache would not start again.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // Accelerated compositing draws through GL. With no GPU that GL is Mesa's software
    // rasteriser, on the CPU like plain painting, yet it costs the web process some 70 MB and
    // delays the first paint. Where a GPU is there, WebKit's default keeps scrolling, zooming
    // and CSS transforms of a large map on the GPU, and WebGL available.
    if (!gtk::gpu_available())
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
  }

  static GtkWindow* make_toplevel(const config::WindowConfig& conf, GdkGeometry& limits) {
    GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!toplevel) return nullptr;
    GtkWindow* window = GTK_WINDOW(toplevel);
    gtk_window_set_title(window, std::string(conf.title).c_str());
    gtk_window_set_default_size(window, static_cast<int>(conf.inner_size.width),
                                static_cast<int>(conf.inner_size.height));
    limits.min_width = static_cast<int>(conf.min_inner_size.width);
    limits.min_height = static_cast<int>(conf.min_inner_size.height);
    int hints = GDK_HINT_MIN_SIZE;
    if (conf.max_inner_size) {
      limits.max_width = static_cast<int>(conf.max_inner_size->width);
      limits.max_height = static_cast<int>(conf.max_inner_size->height);
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(window, nullptr, &limits, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(window, conf.resizable);
    gtk_window_set_decorated(window, conf.decorations);
    gtk_window_set_deletable(window, conf.closable);
    gtk_window_set_keep_above(window, conf.always_on_top);
    gtk_window_set_keep_below(window, conf.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, conf.skip_taskbar);
    gtk_window_set_accept_focus(window, conf.focusable);
    gtk_window_set_focus_on_map(window, conf.focus);
    if (conf.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (conf.maximized) gtk_window_maximize(window);
    if (conf.fullscreen) gtk_window_fullscreen(window);
    return window;
  }

  static void on_destroy(GtkWidget*, Window* window) {
    GtkBackend* self = window->backend;
    gtk::disconnect_view(window->native, window->content_manager);
    const std::string label = window->native.label;
    self->shell_->window_closed(label);  // its controller goes first, then what it asked of
    self->directory_.remove(label);
    self->windows_.erase(label);
  }

  static void on_network_changed(GNetworkMonitor*, gboolean available, GtkBackend* self) {
    self->shell_->network_changed(available != FALSE);
  }

  GtkLoop loop_;
  WebKitWebContext* context_ = nullptr;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  builtin::WindowDirectory directory_;  // what the built-in areas see of windows_
  std::unique_ptr<Shell> shell_;
};

Expected<void> GtkBackend::open_window(const config::WindowConfig& conf, Shell& shell) {
  auto window = std::make_unique<Window>();
  window->backend = this;
  window->native.label = std::string(conf.label);
  GdkGeometry limits{};
  GtkWindow* toplevel = make_toplevel(conf, limits);
  if (!toplevel) return fail("the window could not be created");
  const auto& identity = shell.spec().context.config->identity;
  window->keeper =
      std::make_unique<WindowStateKeeper>(loop_, window_state_path(identity.identifier, identity.product_name));
  // Before any handler that ends the window: its last place is written as it goes.
  gtk::keep_window_state(toplevel, *window->keeper, limits.min_width, limits.min_height);

  window->content_manager = make_content_manager(shell.page_scripts());
  g_autoptr(WebKitSettings) settings = make_settings(conf);
  startup_trace::mark("window built");
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                            "user-content-manager", window->content_manager, nullptr));
  startup_trace::mark("web view created");
  if (!view) return fail("the web view could not be created");
  NativeWindow& native = window->native;
  native.window = toplevel;
  native.webview = WEBKIT_WEB_VIEW(view);
  native.content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  // The least client area, held by GTK's own layout as well as the window manager's hints: on
  // Wayland GTK tells the compositor the hints less its title bar and shadow, which let the window
  // shrink below them.
  gtk_widget_set_size_request(GTK_WIDGET(native.content), limits.min_width, limits.min_height);
  gtk_box_pack_end(native.content, view, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(native.content));

  window->engine = gtk::webkit_engine(native);
  native.engine = window->engine.get();
  window->side = std::make_unique<gtk::GtkWindowSide>(native);
  shell.window_opened(native.label);
  ViewController& controller =
      shell.add_view(conf, *window->engine, *window->side,
                     EngineTraits{.saves_navigations = true, .repeats_unresponsive = false}, window->keeper.get());
  native.view = &controller;
  gtk::connect_view(native, window->content_manager, controller, *window->side);
  g_signal_connect(toplevel, "destroy", G_CALLBACK(on_destroy), window.get());
  windows_.emplace(native.label, std::move(window));
  directory_.add(native);

  // The first load is asked for before the window is shown, so the web and network processes
  // start and the request goes out while the window system maps the window.
  controller.on_ready();
  controller.start();
  if (conf.visible) gtk_widget_show_all(GTK_WIDGET(toplevel));
  if (conf.visible && conf.focus) gtk_window_present(toplevel);
  startup_trace::mark("window shown");
  return {};
}

}  // namespace

Expected<std::unique_ptr<Backend>> make_backend(AppSpec spec) {
  // The window's class and application id are the program's own, so docks and task switchers
  // match the window with its launcher (StartupWMClass) and icon.
  const std::string app_id(spec.context.config->identity.identifier);
  g_set_prgname(app_id.c_str());
  // What screen readers and the desktop's lists call the program, in place of its id.
  g_set_application_name(std::string(spec.context.config->identity.product_name).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("failed to initialize GTK: cannot open display ") + (display ? display : "(none)"));
  }
  startup_trace::mark("gtk initialised");
  gdk_set_program_class(app_id.c_str());
  return std::unique_ptr<Backend>(std::make_unique<GtkBackend>(std::move(spec)));
}

}  // namespace velnor::shell
