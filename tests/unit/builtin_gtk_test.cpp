// What the built-in areas ask of GTK, against real GTK windows and a real web view: that GTK's
// answers become the areas' neutral values, and their requests GTK's calls. The areas' own rules
// are tested once, without a display (builtin_areas_test.cpp). Needs an X display (run under
// Xvfb); without one every test here is skipped. The windows are made here and put in the
// window directory as the backend puts its own.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libayatana-appindicator/app-indicator.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "builtin_file_menu.hpp"

#include "shell/builtin/menu_model.hpp"
#include "shell/builtin/resource_table.hpp"
#include "shell/gtk/native_window.hpp"
#include "shell/gtk/window_care_gtk.hpp"
#include "velnor/build_settings.hpp"

namespace velnor::shell::gtk {

namespace {
std::vector<std::pair<WebKitWebView*, std::string>> g_scripts;

// What the shell sees of a test window's web view, as the backend's window would be; its
// deliveries are recorded.
struct RecordingView final : WebView {
  explicit RecordingView(NativeWindow& window) : window(window) {}
  std::string_view label() const override { return window.label; }
  void evaluate_script(std::string_view) override {}
  void navigate(const url::Url&) override {}
  void bring_forward() override {}
  std::string address() const override {
    const char* shown = webkit_web_view_get_uri(window.webview);
    return shown ? shown : "";
  }
  void deliver_events(std::string_view deliveries) override {
    g_scripts.emplace_back(window.webview, std::string(deliveries));
  }
  NativeWindow& window;
};

// A window this file made, as the backend makes them.
struct TestWindow {
  NativeWindow native;
  RecordingView view{native};
  std::unique_ptr<Engine> engine;  // WebKit's, as the program's windows have it
};
std::vector<std::unique_ptr<TestWindow>> g_windows;
// Made on the thread that runs the tests' loop.
builtin::WindowDirectory g_directory;

NativeWindow* find_native_window(std::string_view label) {
  for (auto& w : g_windows) {
    if (w->native.label == label) return &w->native;
  }
  return nullptr;
}
}  // namespace

}  // namespace velnor::shell::gtk

namespace {

using velnor::shell::CommandResult;
using velnor::shell::HostService;
using velnor::shell::Json;
namespace gtk = velnor::shell::gtk;

struct NoCore : velnor::shell::detail::AppCore {
  bool post(std::function<void()>) override { return false; }
  velnor::shell::WebView* webview(std::string_view) override { return nullptr; }
};

void spin() {
  for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

class BuiltinGtk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!g_getenv("DISPLAY") || !gtk_init_check(nullptr, nullptr)) return;
    ready_ = true;
    services_ = new std::vector<HostService>(gtk::builtin_services(gtk::g_directory, velnor::config::APP_CONFIG));
  }

  void SetUp() override {
    if (!ready_) GTEST_SKIP() << "no X display (run under Xvfb)";
    gtk::g_scripts.clear();
    add_window("main", 640, 480);
  }

  void TearDown() override {
    for (auto& w : gtk::g_windows) {
      gtk::g_directory.remove(w->native.label);  // as the backend does when a window goes
      gtk_widget_destroy(GTK_WIDGET(w->native.window));
    }
    gtk::g_windows.clear();
    spin();
  }

  // Every window shows a page of the service, as the program's windows do; events go only into those.
  gtk::NativeWindow* add_window(std::string label, int width, int height, const char* page = "https://velnor.app/") {
    auto made = std::make_unique<gtk::TestWindow>();
    gtk::NativeWindow* w = &made->native;
    w->label = std::move(label);
    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->window, "Velnor");
    gtk_window_set_default_size(w->window, width, height);
    w->content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    w->webview = WEBKIT_WEB_VIEW(webkit_web_view_new());
    w->view = &made->view;
    made->engine = gtk::webkit_engine(*w);
    w->engine = made->engine.get();
    gtk_box_pack_end(w->content, GTK_WIDGET(w->webview), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->content));
    gtk_widget_show_all(GTK_WIDGET(w->window));
    show_page(w->webview, page);
    gtk::g_windows.push_back(std::move(made));
    gtk::g_directory.add(*w);
    return w;
  }

  static void show_page(WebKitWebView* view, const char* page) {
    bool finished = false;
    gulong handler =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                           if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                         }),
                         &finished);
    webkit_web_view_load_html(view, "<p>page</p>", page);
    for (int i = 0; i < 2000 && !finished; ++i) g_main_context_iteration(nullptr, TRUE);
    g_signal_handler_disconnect(view, handler);
    ASSERT_TRUE(finished) << page;
    spin();
  }

  // Calls "<area>.<command>" as the page in the window `main` would.
  CommandResult call(std::string_view id, Json args = Json::object(), std::string_view window = "main") {
    auto dot = id.find('.');
    std::string_view area = id.substr(0, dot), command = id.substr(dot + 1);
    static auto page = *velnor::url::Url::parse("https://velnor.app/");
    velnor::shell::Caller caller{window, window, page};
    velnor::shell::ServiceScope scope;
    velnor::shell::Invocation inv{args, caller, scope, velnor::shell::AppHandle(std::make_shared<NoCore>())};
    for (auto& service : *services_) {
      if (service.name != area) continue;
      auto handler = service.commands.find(command);
      if (handler == service.commands.end()) break;
      auto result = handler->second(inv).settle();
      spin();
      return result;
    }
    return velnor::fail("no such command " + std::string(id));
  }

  Json ok(std::string_view id, Json args = Json::object()) {
    auto result = call(id, std::move(args));
    EXPECT_TRUE(result) << id << ": " << (result ? "" : result.error());
    return result ? *result : Json();
  }

  static inline bool ready_ = false;
  static inline std::vector<HostService>* services_ = nullptr;
};

TEST_F(BuiltinGtk, WindowQueries) {
  auto* w = gtk::find_native_window("main");
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
  EXPECT_EQ(ok("window.list"), Json::array({"main"}));
  EXPECT_EQ(ok("window.scale_factor"), scale);
  EXPECT_EQ(ok("window.inner_size"), (Json{{"width", 640 * scale}, {"height", 480 * scale}}));
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(w->window)), &x, &y);
  EXPECT_EQ(ok("window.inner_position"), (Json{{"x", x * scale}, {"y", y * scale}}));
  Json outer = ok("window.outer_size");
  EXPECT_GE(outer["width"].get<int>(), 640 * scale);
  EXPECT_EQ(ok("window.title"), "Velnor");
  EXPECT_EQ(ok("window.is_resizable"), true);
  EXPECT_EQ(ok("window.is_maximizable"), true);
  EXPECT_EQ(ok("window.is_closable"), true);
  EXPECT_EQ(ok("window.is_visible"), true);
  EXPECT_EQ(ok("window.is_enabled"), true);
  EXPECT_EQ(ok("window.is_fullscreen"), false);
  EXPECT_EQ(ok("window.is_minimized"), false);
  EXPECT_EQ(ok("window.is_always_on_top"), false);
  EXPECT_TRUE(ok("window.theme") == "light" || ok("window.theme") == "dark");

  gtk_window_set_resizable(w->window, FALSE);
  EXPECT_EQ(ok("window.is_maximizable"), false);
  gtk_widget_set_sensitive(GTK_WIDGET(w->window), FALSE);
  EXPECT_EQ(ok("window.is_enabled"), false);

  // Another window by label.
  add_window("second", 300, 200);
  EXPECT_EQ(ok("window.inner_size", {{"label", "second"}}), (Json{{"width", 300 * scale}, {"height", 200 * scale}}));
}

TEST_F(BuiltinGtk, Monitors) {
  Json all = ok("window.available_monitors");
  ASSERT_TRUE(all.is_array());
  ASSERT_FALSE(all.empty());
  GdkRectangle g;
  gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &g);
  int scale = all[0]["scaleFactor"].get<int>();
  EXPECT_EQ(all[0]["size"], (Json{{"width", g.width * scale}, {"height", g.height * scale}}));
  EXPECT_TRUE(all[0].contains("workArea"));
  EXPECT_EQ(ok("window.current_monitor")["size"], all[0]["size"]);
  EXPECT_EQ(ok("window.monitor_from_point", {{"x", g.x * scale + 1}, {"y", g.y * scale + 1}})["size"], all[0]["size"]);
  Json cursor = ok("window.cursor_position");
  EXPECT_TRUE(cursor["x"].is_number() && cursor["y"].is_number());
}

TEST_F(BuiltinGtk, WebViewQueries) {
  auto* w = gtk::find_native_window("main");
  EXPECT_EQ(ok("webview.list"), Json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
  EXPECT_EQ(ok("webview.size"), (Json{{"width", 640 * scale}, {"height", 480 * scale}}));
  EXPECT_EQ(ok("webview.position"), (Json{{"x", 0}, {"y", 0}}));

  // The developer tools open on first asking (switching the extras on) and close on the next.
  WebKitSettings* settings = webkit_web_view_get_settings(w->webview);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  EXPECT_EQ(ok("webview.toggle_devtools"), true);
  EXPECT_TRUE(webkit_settings_get_enable_developer_extras(settings));
  EXPECT_EQ(ok("webview.toggle_devtools"), false);
  EXPECT_EQ(ok("webview.toggle_devtools"), true);
  webkit_web_inspector_close(webkit_web_view_get_inspector(w->webview));  // closed by the user
  spin();
  EXPECT_EQ(ok("webview.toggle_devtools"), true);
  EXPECT_EQ(ok("webview.toggle_devtools"), false);
}

// gdk-pixbuf's loaders decode what the page sends and what a file holds, and their failures are
// the page's errors.
TEST_F(BuiltinGtk, ImagesDecodeThroughGdkPixbuf) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 3, 2);
  gdk_pixbuf_fill(pixbuf, 0x336699ff);
  gchar* png = nullptr;
  gsize length = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &png, &length, "png", nullptr, nullptr));
  std::vector<int> bytes(png, png + length);
  for (auto& b : bytes) b &= 0xFF;
  Json decoded = ok("image.from_bytes", {{"bytes", bytes}});
  EXPECT_EQ(ok("image.size", {{"rid", decoded}}), (Json{{"width", 3}, {"height", 2}}));
  Json pixels = ok("image.rgba", {{"rid", decoded}});
  ASSERT_EQ(pixels.size(), 24u);
  EXPECT_EQ((std::vector<int>{pixels[0], pixels[1], pixels[2], pixels[3]}), (std::vector<int>{0x33, 0x66, 0x99, 255}));

  auto dir = std::filesystem::temp_directory_path() / ("velnor-image-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto file = (dir / "p.png").string();
  ASSERT_TRUE(g_file_set_contents(file.c_str(), png, static_cast<gssize>(length), nullptr));
  Json loaded = ok("image.from_path", {{"path", file}});
  EXPECT_EQ(ok("image.size", {{"rid", loaded}}), (Json{{"width", 3}, {"height", 2}}));
  g_free(png);
  g_object_unref(pixbuf);

  // A PNG whose header is sound and whose data stops after it: the loader's own refusal.
  bytes.resize(33);
  auto damaged = call("image.from_bytes", {{"bytes", bytes}});
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().rfind("cannot decode the image", 0), 0u) << damaged.error();
  std::filesystem::remove_all(dir);
}

// The XDG folders through GLib; the path arithmetic over them is the path area's own.
TEST_F(BuiltinGtk, Paths) {
  std::string data = g_get_user_data_dir();
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appData"}}), data + "/com.velnor.app");
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appLog"}, {"path", "a/../b.log"}}),
            data + "/com.velnor.app/logs/b.log");
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "home"}}), std::string(g_get_home_dir()));
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "cache"}}), std::string(g_get_user_cache_dir()));
  EXPECT_EQ(ok("path.resolve", {{"paths", {"x", "y"}}}), std::filesystem::current_path().string() + "/x/y");
}

TEST_F(BuiltinGtk, NewDocumentDropsItsListeners) {
  auto* main = gtk::find_native_window("main");
  ok("event.listen", {{"event", "e"}, {"handler", 1}});
  ok("event.emit", {{"event", "e"}});
  EXPECT_EQ(gtk::g_scripts.size(), 1u);
  bool committed = false;
  g_signal_connect(main->webview, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
                     if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                   }),
                   &committed);
  webkit_web_view_load_html(main->webview, "<p>next</p>", "https://velnor.app/");
  for (int i = 0; i < 2000 && !committed; ++i) g_main_context_iteration(nullptr, TRUE);
  ASSERT_TRUE(committed);
  g_signal_handlers_disconnect_by_data(main->webview, &committed);
  gtk::g_scripts.clear();
  ok("event.emit", {{"event", "e"}});
  EXPECT_TRUE(gtk::g_scripts.empty());
}

// The menu bar is drawn above the web view from the tree, again after every change, and what the
// user chooses in it reaches the pages.
TEST_F(BuiltinGtk, MenusAreDrawnAsGtkMenusAndChoicesReachThePage) {
  auto* main = gtk::find_native_window("main");
  Json file = ok("menu.new", velnor::test::file_menu_args());
  ASSERT_TRUE(file.is_array());
  Json bar = ok("menu.new", {{"kind", "menu"}, {"options", {{"items", {file[0]}}}}});
  ASSERT_TRUE(bar.is_array());
  EXPECT_EQ(ok("menu.set_as_window_menu", {{"rid", bar[0]}}), nullptr);

  // The entries of the bar's first menu, as GTK holds them now.
  auto drawn = [&] {
    GList* children = gtk_container_get_children(GTK_CONTAINER(main->content));
    EXPECT_TRUE(GTK_IS_MENU_BAR(children->data));
    GList* top = gtk_container_get_children(GTK_CONTAINER(children->data));
    g_list_free(children);
    EXPECT_EQ(g_list_length(top), 1u);
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(top->data)), "_File");
    GList* entries = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data))));
    g_list_free(top);
    std::vector<GtkWidget*> out;
    for (GList* e = entries; e; e = e->next) out.push_back(GTK_WIDGET(e->data));
    g_list_free(entries);
    return out;
  };
  auto entries = drawn();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(entries[0])), "Open");
  ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(entries[1]));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(entries[1])));
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(entries[2]));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(entries[3])), "Quit Velnor");

  // Choosing an item raises the menu event in the page's listeners; a check item flips, and is
  // drawn again so.
  ok("event.listen", {{"event", "velnor://menu-event"}, {"handler", 9}});
  gtk::g_scripts.clear();
  gtk_menu_item_activate(GTK_MENU_ITEM(entries[0]));
  ASSERT_EQ(gtk::g_scripts.size(), 1u);
  EXPECT_NE(gtk::g_scripts[0].second.find("\"payload\":\"open\""), std::string::npos);
  gtk::g_scripts.clear();
  GtkWidget* before = entries[1];
  g_object_add_weak_pointer(G_OBJECT(before), reinterpret_cast<gpointer*>(&before));
  gtk_menu_item_activate(GTK_MENU_ITEM(entries[1]));
  spin();
  EXPECT_EQ(before, nullptr) << "drawn again from the tree";
  if (before) g_object_remove_weak_pointer(G_OBJECT(before), reinterpret_cast<gpointer*>(&before));
  ASSERT_EQ(gtk::g_scripts.size(), 1u);
  EXPECT_NE(gtk::g_scripts[0].second.find("\"payload\":\"wrap\""), std::string::npos);
  Json wrap = ok("menu.get", {{"rid", bar[0]}, {"id", "wrap"}});
  EXPECT_EQ(ok("menu.is_checked", {{"rid", wrap[0]}}), false);
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(drawn()[1])));

  // Edits show in the installed bar.
  Json open_item = ok("menu.get", {{"rid", bar[0]}, {"id", "open"}});
  ok("menu.set_text", {{"rid", open_item[0]}, {"text", "Open…"}});
  ok("menu.set_enabled", {{"rid", open_item[0]}, {"enabled", false}});
  entries = drawn();
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(entries[0])), "Open…");
  EXPECT_FALSE(gtk_widget_get_sensitive(entries[0]));
  ok("menu.remove_at", {{"rid", file[0]}, {"position", 2}});
  EXPECT_EQ(drawn().size(), 3u);

  // A pop-up over the window; a window without a place for a menu bar takes none.
  Json defaults = ok("menu.create_default");
  EXPECT_EQ(ok("menu.popup", {{"rid", defaults[0]}, {"at", {{"x", 10}, {"y", 10}}}}), nullptr);
  add_window("bare", 200, 100)->content = nullptr;
  auto refused = call("menu.set_as_window_menu", {{"rid", defaults[0]}, {"label", "bare"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "this window has no place for a menu bar");
}

// The neutral accelerator as GTK binds it on a menu bar (keyval and modifiers, no accelerator
// string), and the page's mnemonic mark as GTK's.
TEST_F(BuiltinGtk, AcceleratorsAndMnemonicsAreGtks) {
  auto* main = gtk::find_native_window("main");
  struct Case {
    const char* text;
    const char* accelerator;
    const char* label;  // as GTK holds it
    guint key;          // 0: nothing bound
    int mods;
  };
  const Case cases[] = {
      {"&Save", "CmdOrCtrl+S", "_Save", GDK_KEY_s, GDK_CONTROL_MASK},
      {"Save && Quit", "CmdOrCtrl+Shift+Q", "Save & Quit", GDK_KEY_q, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
      {"snake_case &a", "Alt+F5", "snake__case _a", GDK_KEY_F5, GDK_MOD1_MASK},
      {"Down", "Shift+PageDown", "Down", GDK_KEY_Page_Down, GDK_SHIFT_MASK},
      {"Zoom in", "Ctrl++", "Zoom in", GDK_KEY_plus, GDK_CONTROL_MASK},
      {"And", "Ctrl+&", "And", GDK_KEY_ampersand, GDK_CONTROL_MASK},
      {"Done", "Ctrl+Enter", "Done", GDK_KEY_Return, GDK_CONTROL_MASK},
      {"Search", "Super+K", "Search", GDK_KEY_k, GDK_SUPER_MASK},
      {"Last", "F24", "Last", GDK_KEY_F24, 0},
      {"Nothing", "", "Nothing", 0, 0},
  };
  Json items = Json::array();
  for (const auto& c : cases) items.push_back({{"text", c.text}, {"accelerator", c.accelerator}});
  Json sub = ok("menu.new", {{"kind", "submenu"}, {"options", {{"text", "&Keys"}, {"items", items}}}});
  Json bar = ok("menu.new", {{"kind", "menu"}, {"options", {{"items", {sub[0]}}}}});
  ok("menu.set_as_window_menu", {{"rid", bar[0]}});

  GList* children = gtk_container_get_children(GTK_CONTAINER(main->content));
  ASSERT_TRUE(GTK_IS_MENU_BAR(children->data));
  GList* top = gtk_container_get_children(GTK_CONTAINER(children->data));
  g_list_free(children);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(top->data)), "_Keys");
  GList* entries = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data))));
  g_list_free(top);
  ASSERT_EQ(g_list_length(entries), std::size(cases));
  std::size_t i = 0;
  for (GList* e = entries; e; e = e->next, ++i)
    EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(e->data)), cases[i].label);
  g_list_free(entries);

  // What the window's accelerator group binds.
  std::set<std::pair<guint, int>> bound, expected;
  for (const auto& c : cases) {
    if (c.key) expected.emplace(c.key, c.mods);
  }
  GSList* groups = gtk_accel_groups_from_object(G_OBJECT(main->window));
  ASSERT_NE(groups, nullptr);
  for (GSList* g = groups; g; g = g->next) {
    gtk_accel_group_find(
        GTK_ACCEL_GROUP(g->data),
        +[](GtkAccelKey* key, GClosure*, gpointer data) -> gboolean {
          static_cast<std::set<std::pair<guint, int>>*>(data)->emplace(key->accel_key, key->accel_mods);
          return FALSE;
        },
        &bound);
  }
  EXPECT_EQ(bound, expected);
}

// What a tray host sees: the item's StatusNotifierItem properties on the session bus. Empty
// when there is no session bus to look at.
// The items are exported by this very thread, so a call to them must keep its loop running.
GVariant* call_self(GDBusConnection* bus, const std::string& path, const char* interface, const char* method,
                    GVariant* args, const GVariantType* reply_type) {
  struct Reply {
    GVariant* value = nullptr;
    bool done = false;
  } reply;
  g_dbus_connection_call(
      bus, g_dbus_connection_get_unique_name(bus), path.c_str(), interface, method, args, reply_type,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        r->done = true;
      },
      &reply);
  while (!reply.done) g_main_context_iteration(nullptr, TRUE);
  return reply.value;
}

std::map<std::string, std::string> exported_tray_items() {
  std::map<std::string, std::string> out;
  if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) return out;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return out;
  const std::string root = "/org/ayatana/NotificationItem";
  GVariant* xml =
      call_self(bus, root, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, G_VARIANT_TYPE("(s)"));
  if (xml) {
    const char* text = nullptr;
    g_variant_get(xml, "(&s)", &text);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(text, nullptr);
    for (int i = 0; info && info->nodes && info->nodes[i]; ++i) {
      std::string path = root + "/" + info->nodes[i]->path;
      GVariant* all = call_self(bus, path, "org.freedesktop.DBus.Properties", "GetAll",
                                g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"));
      if (!all) continue;
      GVariant* dict = g_variant_get_child_value(all, 0);
      for (auto key : {"Title", "Status", "IconName", "IconThemePath", "XAyatanaLabel"}) {
        const char* value = nullptr;
        if (g_variant_lookup(dict, key, "&s", &value)) out[key] = value;
      }
      g_variant_unref(dict);
      g_variant_unref(all);
    }
    if (info) g_dbus_node_info_unref(info);
    g_variant_unref(xml);
  }
  g_object_unref(bus);
  return out;
}

TEST_F(BuiltinGtk, TrayIcons) {
  const std::string app_id(velnor::config::APP_CONFIG.identity.identifier);
  const std::string app_dir = std::string(g_get_user_runtime_dir()) + "/" + app_id;
  const std::string icons_dir = app_dir + "/tray-icons";
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + app_id;
  auto dir = std::filesystem::path(icons_dir) / ("tray-test-" + std::to_string(getpid()));
  Json icon = ok("image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 255}}});
  Json menu = ok("menu.create_default");
  Json tray = ok("tray.new", {{"options",
                               {{"id", "status"},
                                {"tooltip", "Velnor is running"},
                                {"title", "3 due"},
                                {"tempDirPath", dir.string()},
                                {"icon", icon},
                                {"menu", menu[0]}}}});
  ASSERT_TRUE(tray.is_array());

  auto pngs = [&] {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().extension() == ".png") out.push_back(e.path().string());
    return out;
  };
  ASSERT_EQ(pngs().size(), 1u);  // written once, under a fresh name
  ok("tray.set_icon", {{"rid", tray[0]}, {"icon", icon}});
  ASSERT_EQ(pngs().size(), 1u);  // the previous file is gone
  GdkPixbuf* written = gdk_pixbuf_new_from_file(pngs()[0].c_str(), nullptr);
  ASSERT_TRUE(written);
  EXPECT_EQ(gdk_pixbuf_get_width(written), 1);
  g_object_unref(written);

  // Icon files go only into the program's own tray-icon folders, judged by where the folder
  // really leads; a folder refused leaves the icon where it was. The rest of the program's cache
  // folder is the web engine's.
  std::filesystem::create_symlink("/tmp", dir / "out-link");
  std::filesystem::create_symlink(cache_dir, dir / "engine-link");
  const std::string outside[] = {"/tmp/velnor-tray-outside",
                                 app_dir + "/../velnor-tray-outside",
                                 (dir / "out-link" / "velnor-tray-outside").string(),
                                 app_dir + "-outside",
                                 "/",
                                 app_dir,
                                 cache_dir,
                                 cache_dir + "/WebKitCache",
                                 icons_dir + "-outside",
                                 icons_dir + "/../velnor-tray-outside",
                                 (dir / "engine-link" / "WebKitCache").string()};
  for (const auto& folder : outside) {
    auto refused = call("tray.set_temp_dir_path", {{"rid", tray[0]}, {"tempDirPath", folder}});
    ASSERT_FALSE(refused) << folder;
    EXPECT_NE(refused.error().find("tray icons must be"), std::string::npos) << refused.error();
  }
  EXPECT_FALSE(std::filesystem::exists("/tmp/velnor-tray-outside"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(app_dir).parent_path() / "velnor-tray-outside"));
  ASSERT_EQ(pngs().size(), 1u);
  EXPECT_FALSE(call("tray.new",
                    {{"options", {{"id", "elsewhere"}, {"icon", icon}, {"tempDirPath", "/tmp/velnor-tray-outside"}}}}));
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "elsewhere"}}), nullptr);
  for (const std::string& engine : {app_dir, cache_dir, cache_dir + "/WebKitCache"}) {
    std::error_code missing;
    for (auto& e : std::filesystem::directory_iterator(engine, missing))
      EXPECT_NE(e.path().extension(), ".png") << e.path();
  }
  // The cache folder's tray-icon folder is the program's too; moving there takes the icon along.
  auto cached = std::filesystem::path(cache_dir) / "tray-icons" / ("tray-cache-test-" + std::to_string(getpid()));
  ok("tray.set_temp_dir_path", {{"rid", tray[0]}, {"tempDirPath", (cached / "sub" / "..").string()}});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cached), {}), 1);
  ok("tray.set_temp_dir_path", {{"rid", tray[0]}, {"tempDirPath", dir.string()}});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cached), {}), 0);
  std::filesystem::remove_all(cached);
  std::filesystem::remove(dir / "out-link");
  std::filesystem::remove(dir / "engine-link");
  ASSERT_EQ(pngs().size(), 1u);

  ok("tray.set_title", {{"rid", tray[0]}, {"title", "4 due"}});
  ok("tray.set_tooltip", {{"rid", tray[0]}, {"tooltip", "Velnor"}});
  if (auto item = exported_tray_items(); !item.empty()) {
    EXPECT_EQ(item["Title"], "Velnor");
    EXPECT_EQ(item["XAyatanaLabel"], "4 due");
    EXPECT_EQ(item["Status"], "Active");
    EXPECT_EQ(item["IconThemePath"] + "/" + item["IconName"] + ".png", pngs()[0]);
  }
  ok("tray.set_visible", {{"rid", tray[0]}, {"visible", false}});
  if (auto item = exported_tray_items(); !item.empty()) {
    EXPECT_EQ(item["Status"], "Passive");
  }

  // Taken down, it leaves neither the item nor its icon file behind.
  ok("tray.remove_by_id", {{"id", "status"}});
  EXPECT_TRUE(pngs().empty());
  EXPECT_TRUE(exported_tray_items().empty());
  std::filesystem::remove_all(dir);
}

}  // namespace
