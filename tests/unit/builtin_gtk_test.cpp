// The built-in command areas against real GTK windows and a real web view. Needs an X display
// (run under Xvfb); without one every test here is skipped. The window directory is played by
// this file, so the areas see exactly the windows the test made.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libayatana-appindicator/app-indicator.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "shell/builtin/menu_model.hpp"
#include "shell/builtin/resource_table.hpp"
#include "shell/gtk/native_window.hpp"
#include "velnor/build_settings.hpp"

namespace velnor::shell::gtk {

namespace {
std::vector<std::unique_ptr<NativeWindow>> g_windows;
std::vector<std::pair<WebKitWebView*, std::string>> g_scripts;

// The windows this file made, as the backend's directory gives them; event deliveries are recorded.
class TestWindows final : public WindowDirectory {
 public:
  NativeWindow* find(std::string_view label) override {
    for (auto& w : g_windows) {
      if (w->label == label) return w.get();
    }
    return nullptr;
  }
  std::vector<NativeWindow*> all() override {
    std::vector<NativeWindow*> all;
    for (auto& w : g_windows) all.push_back(w.get());
    std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->label < b->label; });
    return all;
  }
  WebView* webview(std::string_view label) override {
    NativeWindow* window = find(label);
    if (!window || !window->webview) return nullptr;
    views_.push_back(std::make_unique<RecordingView>(window->webview, window->label));
    return views_.back().get();
  }

 private:
  // What the shell sees of a test window's web view; its deliveries are recorded.
  struct RecordingView final : WebView {
    RecordingView(WebKitWebView* view, std::string label) : view(view), name(std::move(label)) {}
    std::string_view label() const override { return name; }
    void evaluate_script(std::string_view) override {}
    void navigate(const url::Url&) override {}
    void bring_forward() override {}
    std::string address() const override {
      const char* shown = webkit_web_view_get_uri(view);
      return shown ? shown : "";
    }
    void deliver_events(std::string_view deliveries) override { g_scripts.emplace_back(view, std::string(deliveries)); }
    WebKitWebView* view;
    std::string name;
  };
  std::vector<std::unique_ptr<RecordingView>> views_;
};
TestWindows g_directory;

NativeWindow* find_native_window(std::string_view label) { return g_directory.find(label); }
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
    for (auto& w : gtk::g_windows) gtk_widget_destroy(GTK_WIDGET(w->window));
    gtk::g_windows.clear();
    spin();
  }

  // Every window shows a page of the service, as the program's windows do; events go only into those.
  gtk::NativeWindow* add_window(std::string label, int width, int height, const char* page = "https://velnor.app/") {
    auto w = std::make_unique<gtk::NativeWindow>();
    w->label = std::move(label);
    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(w->window, "Velnor");
    gtk_window_set_default_size(w->window, width, height);
    w->content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    w->webview = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_box_pack_end(w->content, GTK_WIDGET(w->webview), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->content));
    gtk_widget_show_all(GTK_WIDGET(w->window));
    show_page(w->webview, page);
    gtk::g_windows.push_back(std::move(w));
    return gtk::g_windows.back().get();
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

TEST_F(BuiltinGtk, EveryGrantedCommandIsImplemented) {
  std::map<std::string, std::size_t> counts;
  for (const auto& service : *services_) counts[service.name] = service.commands.size();
  std::map<std::string, std::size_t> expected{{"app", 7},   {"event", 4},   {"image", 5},
                                              {"menu", 22}, {"path", 8},    {"resources", 1},
                                              {"tray", 11}, {"webview", 4}, {"window", 26}};
  EXPECT_EQ(counts, expected);
  for (const auto& service : *services_) {
    if (service.name == "event") {
      EXPECT_NE(service.page_script.find("__VELNOR_EVENTS__"), std::string::npos);
    }
  }
}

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

  // Another window by label, and one that does not exist.
  add_window("second", 300, 200);
  EXPECT_EQ(ok("window.inner_size", {{"label", "second"}}), (Json{{"width", 300 * scale}, {"height", 200 * scale}}));
  auto missing = call("window.title", {{"label", "nope"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no window labelled \"nope\"");
  EXPECT_FALSE(call("window.title", {{"label", 7}}));
  for (auto* args : {"[1,2]", "\"main\"", "null", "3"}) {  // not an object at all
    EXPECT_FALSE(call("window.monitor_from_point", Json::parse(args))) << args;
    EXPECT_FALSE(call("event.emit_to", Json::parse(args))) << args;
    EXPECT_FALSE(call("menu.new", Json::parse(args))) << args;
    EXPECT_FALSE(call("tray.set_title", Json::parse(args))) << args;
  }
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
  EXPECT_EQ(ok("window.monitor_from_point", {{"x", -100000}, {"y", 5}}), nullptr);
  EXPECT_FALSE(call("window.monitor_from_point", {{"x", "1"}, {"y", 5}}));
  Json cursor = ok("window.cursor_position");
  EXPECT_TRUE(cursor["x"].is_number() && cursor["y"].is_number());
}

TEST_F(BuiltinGtk, WebViewQueries) {
  auto* w = gtk::find_native_window("main");
  EXPECT_EQ(ok("webview.list"), Json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w->window));
  EXPECT_EQ(ok("webview.size"), (Json{{"width", 640 * scale}, {"height", 480 * scale}}));
  EXPECT_EQ(ok("webview.position"), (Json{{"x", 0}, {"y", 0}}));
  EXPECT_FALSE(call("webview.size", {{"label", "nope"}}));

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

TEST_F(BuiltinGtk, ImagesRoundTripAndBadInputIsRefused) {
  std::vector<int> rgba{255, 0, 0, 255, 0, 255, 0, 128};
  Json rid = ok("image.from_rgba", {{"width", 2}, {"height", 1}, {"rgba", rgba}});
  ASSERT_TRUE(rid.is_number());
  EXPECT_EQ(ok("image.size", {{"rid", rid}}), (Json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(ok("image.rgba", {{"rid", rid}}), Json(rgba));

  // Encoded by gdk-pixbuf, decoded back through the area.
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

  struct Bad {
    const char* command;
    Json args;
  };
  const Bad bad[] = {
      {"image.from_rgba", {{"width", 2}, {"height", 2}, {"rgba", rgba}}},  // 8 bytes for 4 pixels
      {"image.from_rgba", {{"width", 0}, {"height", 1}, {"rgba", Json::array()}}},
      {"image.from_rgba", {{"width", 100000}, {"height", 100000}, {"rgba", Json::array()}}},
      {"image.from_bytes", {{"bytes", {1, 2, 3, 4}}}},
      {"image.from_bytes", {{"bytes", Json::array()}}},
      // PNM: its decoder allocates whatever its header claims, so it is not offered.
      {"image.from_bytes", {{"bytes", "UDYKMTAwMDAwIDEwMDAwMAoyNTUKAAAA"}}},
      {"image.from_path", {{"path", dir.string()}}},  // a folder
      {"image.from_path", {{"path", "relative.png"}}},
      {"image.from_path", {{"path", (dir / "absent.png").string()}}},
      {"image.size", {{"rid", 999999}}},
      {"image.rgba", {{"rid", "1"}}},
  };
  for (const auto& b : bad) EXPECT_FALSE(call(b.command, b.args)) << b.command << " " << b.args;
  // A PNG header that claims 900 million pixels in 60 bytes: refused before any decoding.
  auto huge = call("image.from_bytes",
                   {{"bytes", "iVBORw0KGgoAAAANSUhEUgAAdTAAAHUwCAYAAABmJ/i6AAAADElEQVR4nGNgoD0AAABkAAGGZDw1"}});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "image of 30000x30000 pixels is too large");

  EXPECT_EQ(ok("resources.close", {{"rid", rid}}), nullptr);
  EXPECT_FALSE(call("image.size", {{"rid", rid}}));
  EXPECT_FALSE(call("resources.close", {{"rid", rid}}));
  std::filesystem::remove_all(dir);
}

TEST_F(BuiltinGtk, Paths) {
  std::string data = g_get_user_data_dir();
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appData"}}), data + "/com.velnor.app");
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", 14}}), data + "/com.velnor.app");
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appLog"}, {"path", "a/../b.log"}}),
            data + "/com.velnor.app/logs/b.log");
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "home"}}), std::string(g_get_home_dir()));
  EXPECT_FALSE(call("path.resolve_directory", {{"directory", "nowhere"}}));
  EXPECT_FALSE(call("path.resolve_directory", {{"directory", "home"}, {"path", "/etc"}}));
  EXPECT_FALSE(call("path.resolve_directory", {{"directory", "appData"}, {"path", "a/../../x"}}));
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appData"}, {"path", "a/.."}}), data + "/com.velnor.app");
  EXPECT_EQ(ok("path.resolve", {{"paths", {"x", "y"}}, {"directory", "home"}}), std::string(g_get_home_dir()) + "/x/y");
  EXPECT_EQ(ok("path.join", {{"paths", {"/a", "b", ".."}}}), "/a");
  EXPECT_EQ(ok("path.basename", {{"path", "/a/b.txt"}, {"ext", "txt"}}), "b");
  EXPECT_EQ(ok("path.is_absolute", {{"path", "a"}}), false);
  EXPECT_FALSE(call("path.join", {{"paths", "/a"}}));
}

TEST_F(BuiltinGtk, EventsReachListenersOfTheirTarget) {
  auto* main = gtk::find_native_window("main");
  Json id = ok("event.listen", {{"event", "tasks:changed"}, {"handler", 3}});
  ASSERT_TRUE(id.is_number());
  EXPECT_TRUE(ok("event.emit", {{"event", "tasks:changed"}, {"payload", {{"n", "</script>\u2028"}}}}) == nullptr);
  ASSERT_EQ(gtk::g_scripts.size(), 1u);
  EXPECT_EQ(gtk::g_scripts[0].first, main->webview);
  const std::string& script = gtk::g_scripts[0].second;
  EXPECT_NE(script.find("\"handler\":3"), std::string::npos) << script;
  EXPECT_NE(script.find("\\u2028"), std::string::npos) << script;  // escaped, never raw

  gtk::g_scripts.clear();
  ok("event.emit_to", {{"target", "elsewhere"}, {"event", "tasks:changed"}});
  EXPECT_TRUE(gtk::g_scripts.empty());
  ok("event.emit_to", {{"target", {{"label", "main"}}}, {"event", "tasks:changed"}});
  EXPECT_EQ(gtk::g_scripts.size(), 1u);

  EXPECT_FALSE(call("event.listen", {{"event", "bad name"}, {"handler", 1}}));
  EXPECT_FALSE(call("event.emit", {{"event", "x');alert(1)//"}}));
  EXPECT_FALSE(call("event.unlisten", {{"event", "tasks:changed"}, {"id", id}}, "second"));

  EXPECT_EQ(ok("event.unlisten", {{"event", "tasks:changed"}, {"id", id}}), nullptr);
  gtk::g_scripts.clear();
  ok("event.emit", {{"event", "tasks:changed"}});
  EXPECT_TRUE(gtk::g_scripts.empty());
}

// A listener whose web view shows a page of another site (a sign-in partner the allow-list
// admits) gets nothing; one on the service's page does.
TEST_F(BuiltinGtk, EventsGoOnlyIntoPagesOfTheService) {
  auto* partner = add_window("partner", 320, 240, "https://accounts.google.com/signin");
  ASSERT_TRUE(ok("event.listen", {{"event", "tasks:changed"}, {"handler", 1}}).is_number());
  ASSERT_TRUE(call("event.listen", {{"event", "tasks:changed"}, {"handler", 2}}, "partner"));
  gtk::g_scripts.clear();
  ok("event.emit", {{"event", "tasks:changed"}, {"payload", "secret"}});
  ok("event.emit_to", {{"target", "partner"}, {"event", "tasks:changed"}, {"payload", "secret"}});
  ASSERT_EQ(gtk::g_scripts.size(), 1u);
  EXPECT_EQ(gtk::g_scripts[0].first, gtk::find_native_window("main")->webview);
  for (const auto& [view, script] : gtk::g_scripts) EXPECT_NE(view, partner->webview) << script;
}

TEST_F(BuiltinGtk, NewDocumentDropsItsListeners) {
  auto* main = gtk::find_native_window("main");
  ok("event.listen", {{"event", "e"}, {"handler", 1}});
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

TEST_F(BuiltinGtk, MenusBuildEditAndInstall) {
  auto* main = gtk::find_native_window("main");
  Json file = ok("menu.new", {{"kind", "submenu"},
                              {"options",
                               {{"id", "file"},
                                {"text", "&File"},
                                {"items",
                                 {{{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}},
                                  {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}},
                                  {{"item", "Separator"}},
                                  {{"item", "Quit"}}}}}}});
  ASSERT_TRUE(file.is_array());
  Json bar = ok("menu.new", {{"kind", "menu"}, {"options", {{"items", {file[0]}}}}});
  ASSERT_TRUE(bar.is_array());
  Json items = ok("menu.items", {{"rid", file[0]}});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1][1], "check");
  Json wrap = ok("menu.get", {{"rid", bar[0]}, {"id", "wrap"}});
  EXPECT_EQ(wrap[0], items[1][0]);  // the same item, the same handle
  EXPECT_EQ(ok("menu.is_checked", {{"rid", wrap[0]}}), true);
  EXPECT_EQ(ok("menu.get", {{"rid", bar[0]}, {"id", "nope"}}), nullptr);
  EXPECT_EQ(ok("menu.text", {{"rid", items[3][0]}}), "Quit Velnor");

  EXPECT_EQ(ok("menu.set_as_window_menu", {{"rid", bar[0]}}), nullptr);
  GList* children = gtk_container_get_children(GTK_CONTAINER(main->content));
  ASSERT_TRUE(GTK_IS_MENU_BAR(children->data));
  GtkWidget* menubar = GTK_WIDGET(children->data);
  g_list_free(children);
  GList* top = gtk_container_get_children(GTK_CONTAINER(menubar));
  ASSERT_EQ(g_list_length(top), 1u);
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(top->data)), "_File");
  GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data));
  g_list_free(top);
  GList* entries = gtk_container_get_children(GTK_CONTAINER(submenu));
  ASSERT_EQ(g_list_length(entries), 4u);
  GtkWidget* open = GTK_WIDGET(entries->data);
  g_list_free(entries);

  // Choosing an item raises the menu event in the page's listeners.
  ok("event.listen", {{"event", "velnor://menu-event"}, {"handler", 9}});
  gtk::g_scripts.clear();
  gtk_menu_item_activate(GTK_MENU_ITEM(open));
  ASSERT_EQ(gtk::g_scripts.size(), 1u);
  EXPECT_NE(gtk::g_scripts[0].second.find("\"payload\":\"open\""), std::string::npos);

  // Edits show in the installed bar.
  Json open_item = ok("menu.get", {{"rid", bar[0]}, {"id", "open"}});
  ok("menu.set_text", {{"rid", open_item[0]}, {"text", "Open…"}});
  ok("menu.set_enabled", {{"rid", open_item[0]}, {"enabled", false}});
  children = gtk_container_get_children(GTK_CONTAINER(main->content));
  menubar = GTK_WIDGET(children->data);
  g_list_free(children);
  top = gtk_container_get_children(GTK_CONTAINER(menubar));
  entries = gtk_container_get_children(GTK_CONTAINER(gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data))));
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(entries->data)), "Open…");
  EXPECT_FALSE(gtk_widget_get_sensitive(GTK_WIDGET(entries->data)));
  g_list_free(entries);
  g_list_free(top);

  Json removed = ok("menu.remove_at", {{"rid", file[0]}, {"position", 2}});
  EXPECT_EQ(removed[1], "predefined");
  EXPECT_EQ(ok("menu.items", {{"rid", file[0]}}).size(), 3u);
  ok("menu.insert", {{"rid", file[0]}, {"items", {removed}}, {"position", 0}});
  EXPECT_EQ(ok("menu.items", {{"rid", file[0]}})[0], removed);
  ok("menu.remove", {{"rid", file[0]}, {"item", removed}});
  ok("menu.prepend", {{"rid", file[0]}, {"items", {{{"text", "First"}}}}});
  EXPECT_EQ(ok("menu.text", {{"rid", ok("menu.items", {{"rid", file[0]}})[0][0]}}), "First");

  struct Bad {
    const char* command;
    Json args;
  };
  const Bad bad[] = {
      {"menu.append", {{"rid", file[0]}, {"items", {file[0]}}}},  // into itself
      {"menu.append", {{"rid", file[0]}, {"items", {bar[0]}}}},   // a menu is no item
      {"menu.append", {{"rid", wrap[0]}, {"items", {{{"text", "x"}}}}}},
      {"menu.insert", {{"rid", file[0]}, {"items", {{{"text", "x"}}}}, {"position", 99}}},
      {"menu.remove_at", {{"rid", file[0]}, {"position", 99}}},
      {"menu.set_accelerator", {{"rid", open_item[0]}, {"accelerator", "Ctrl+Nope"}}},
      {"menu.set_checked", {{"rid", open_item[0]}, {"checked", true}}},
      {"menu.text", {{"rid", bar[0]}}},
      {"menu.new", {{"kind", "window"}}},
      {"menu.new", {{"kind", "predefined"}, {"options", {{"item", "Explode"}}}}},
      {"menu.set_as_window_menu", {{"rid", file[0]}}},  // a submenu is no bar
      {"menu.popup", {{"rid", open_item[0]}}},
  };
  for (const auto& b : bad) EXPECT_FALSE(call(b.command, b.args)) << b.command << " " << b.args;

  Json defaults = ok("menu.create_default");
  EXPECT_EQ(ok("menu.items", {{"rid", defaults[0]}}).size(), 5u);
  EXPECT_EQ(ok("menu.set_as_help_menu", {{"rid", defaults[0]}}), nullptr);
  EXPECT_EQ(ok("menu.popup", {{"rid", defaults[0]}, {"at", {{"x", 10}, {"y", 10}}}}), nullptr);
  // Replacing the window's menu answers the one it replaced.
  EXPECT_EQ(ok("menu.set_as_window_menu", {{"rid", defaults[0]}})[0], bar[0]);
}

// The bounds on what a page holds, through the commands: each refusal is a clear error, and
// what the page held before still works.
TEST_F(BuiltinGtk, BoundsRefuseAndKeepWhatIsHeld) {
  Json kept = ok("image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}});
  auto nested = [](std::size_t levels) {
    Json options = {{"text", "leaf"}};
    for (std::size_t i = 1; i < levels; ++i) options = {{"kind", "submenu"}, {"items", {options}}};
    return Json{{"kind", "menu"}, {"options", {{"items", options["items"]}}}};
  };
  Json deepest = ok("menu.new", nested(velnor::shell::builtin::MAX_MENU_DEPTH));
  ASSERT_TRUE(deepest.is_array());
  auto too_deep = call("menu.new", nested(velnor::shell::builtin::MAX_MENU_DEPTH + 1));
  ASSERT_FALSE(too_deep);
  EXPECT_NE(too_deep.error().find("at most 16 levels"), std::string::npos) << too_deep.error();
  EXPECT_EQ(ok("menu.items", {{"rid", deepest[0]}}).size(), 1u);

  std::vector<Json> made;
  CommandResult last = Json(nullptr);
  while (made.size() <= velnor::shell::builtin::MAX_LIVE_HANDLES) {
    last = call("image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {9, 9, 9, 9}}});
    if (!last) break;
    made.push_back(*last);
  }
  ASSERT_FALSE(last);
  EXPECT_NE(last.error().find("too many open handles"), std::string::npos) << last.error();
  EXPECT_FALSE(call("menu.new", {{"kind", "item"}, {"options", {{"text", "one more"}}}}));
  EXPECT_EQ(ok("image.rgba", {{"rid", kept}}), Json({1, 2, 3, 4}));
  for (const auto& rid : made) ok("resources.close", {{"rid", rid}});
  EXPECT_TRUE(call("menu.new", {{"kind", "item"}, {"options", {{"text", "one more"}}}}));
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
  EXPECT_EQ(tray[1], "status");
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "status"}}), tray[0]);
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "other"}}), nullptr);
  EXPECT_FALSE(call("tray.new", {{"options", {{"id", "status"}}}}));  // ids are unique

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
                                 "relative",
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
  for (const char* share : {"//server/share/icons", "\\\\server\\share"}) {
    auto refused = call("tray.set_temp_dir_path", {{"rid", tray[0]}, {"tempDirPath", share}});
    ASSERT_FALSE(refused) << share;
    EXPECT_EQ(refused.error(), std::string("network paths are not taken: ") + share);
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
  ok("tray.set_icon_as_template", {{"rid", tray[0]}, {"iconAsTemplate", true}});
  ok("tray.set_show_menu_on_left_click", {{"rid", tray[0]}, {"showMenuOnLeftClick", false}});
  EXPECT_FALSE(call("tray.set_temp_dir_path", {{"rid", tray[0]}, {"tempDirPath", "relative"}}));
  EXPECT_FALSE(call("tray.set_menu", {{"rid", tray[0]}, {"menu", icon}}));
  EXPECT_FALSE(call("tray.set_visible", {{"rid", tray[0]}}));

  ok("tray.remove_by_id", {{"id", "status"}});
  EXPECT_TRUE(pngs().empty());
  EXPECT_TRUE(exported_tray_items().empty());
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "status"}}), nullptr);
  EXPECT_FALSE(call("tray.set_title", {{"rid", tray[0]}, {"title", "x"}}));
  EXPECT_FALSE(call("tray.remove_by_id", {{"id", "status"}}));

  // Closing the handle takes a tray icon down too.
  Json second = ok("tray.new", {{"options", {{"id", "second"}}}});
  ok("resources.close", {{"rid", second[0]}});
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "second"}}), nullptr);
  std::filesystem::remove_all(dir);
}

TEST_F(BuiltinGtk, AppInformation) {
  EXPECT_EQ(ok("app.name"), "Velnor");
  EXPECT_EQ(ok("app.version"), std::string(velnor::build::VERSION));  // the project's one version
  EXPECT_EQ(ok("app.identifier"), "com.velnor.app");
  EXPECT_TRUE(ok("app.shell_version").is_string());
  // No application-level event is raised here, but a subscription is answered all the same, and
  // so is its end; the name is checked as the event area checks it, and an end is the caller's.
  const Json id = ok("app.register_listener", {{"event", "back-button"}, {"handler", 1}});
  ASSERT_TRUE(id.is_number_unsigned());
  EXPECT_FALSE(call("app.register_listener", {{"event", "not an event"}, {"handler", 1}}));
  EXPECT_FALSE(call("app.remove_listener", {{"event", "back-button"}, {"id", id.get<std::uint64_t>() + 1}}));
  EXPECT_FALSE(call("event.unlisten", {{"event", "back-button"}, {"id", id}})) << "not the event area's listener";
  EXPECT_EQ(ok("app.remove_listener", {{"event", "back-button"}, {"id", id}}), nullptr);
  EXPECT_FALSE(call("app.remove_listener", {{"event", "back-button"}, {"id", id}})) << "ended once";
}

}  // namespace
