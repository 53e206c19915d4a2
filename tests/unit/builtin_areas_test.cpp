// The built-in areas as a page calls them, whatever draws them: every call goes through the
// bridge with the program's grant, to windows played by this file (what a backend's windows say is
// set by the test, what is asked of them is recorded). What each platform makes of these answers
// and requests is its own test's (tests/unit/builtin_gtk_test.cpp, tests/windows/builtin_*).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "builtin_file_menu.hpp"

#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "shell/bridge.hpp"
#include "shell/builtin/areas.hpp"
#include "shell/builtin/window_directory.hpp"

namespace {

namespace b = velnor::shell::builtin;
namespace p = velnor::shell::builtin::paths;
using velnor::shell::CommandResult;
using velnor::shell::Json;
using velnor::shell::Rect;

// The default page for every FakeView and for Areas::send, so a call counts as coming from the
// service unless a test names another address. PathArea's test parses it once and dereferences the
// result at once, so it has to stay a well-formed address.
constexpr const char* SERVICE_PAGE = "https://velnor.app/";

// What the shell sees of a window's web view: the document it shows, and what it was handed.
struct FakeView final : velnor::shell::WebView {
  explicit FakeView(std::string label) : name(std::move(label)) {}
  std::string_view label() const override { return name; }
  void evaluate_script(std::string_view) override {}
  std::string address() const override { return page; }
  // Each call appends one text. Areas::payloads reads such a text back as a JSON array of
  // deliveries, so one entry here can carry several events.
  void deliver_events(std::string_view deliveries) override { delivered.emplace_back(deliveries); }
  void navigate(const velnor::url::Url&) override {}
  void bring_forward() override {}
  std::string name;
  // A test moves the view to another site by assigning this directly; navigate does nothing here.
  std::string page = SERVICE_PAGE;
  std::vector<std::string> delivered;
};

// A window as a backend would show it: its answers are the test's, what it is asked to do is
// recorded in `done`.
class FakeWindow final : public b::NativeWindow {
 public:
  // The view copies the name in the initializer list, which runs before the body moves the string
  // into label. Moving it any earlier would leave the view without its label.
  explicit FakeWindow(std::string name, bool with_view = true) : view(name), has_view(with_view) {
    label = std::move(name);
  }

  // Null stands for a window that has no web view. The window area must still answer for such a
  // window, while the webview area refuses it and leaves it out of its list.
  velnor::shell::WebView* shell_view() override { return has_view ? &view : nullptr; }
  velnor::Expected<b::Geometry> geometry() override {
    // A set error wins over the value, so a test can make the platform fail without clearing the
    // geometry it set before.
    if (geometry_error) return velnor::fail(*geometry_error);
    return geometry_value;
  }
  b::WindowFlags flags() override { return flags_value; }
  velnor::Expected<std::string> title() override { return title_value; }
  b::Theme theme() override { return theme_value; }
  velnor::Expected<b::Displays> displays() override {
    if (displays_error) return velnor::fail(*displays_error);
    return displays_value;
  }
  velnor::Expected<b::Point> cursor_position() override {
    // An empty cursor plays a machine without a pointer.
    if (!cursor) return velnor::fail("there is no pointer device");
    return *cursor;
  }
  Rect webview_bounds() override { return bounds; }
  velnor::Expected<bool> toggle_devtools() override {
    // The flip comes before the answer, so what is returned is the new state: true for the first
    // call, false for the second.
    devtools_open = !devtools_open;
    return devtools_open;
  }
  // Only the name is recorded. In particular close_window leaves the window in the directory,
  // which is why the Quit check can still look at all of the windows afterwards.
  void perform(b::Predefined item) override { done.push_back(std::string(name_of(item))); }
  void show_about(const b::About& about) override {
    // One flat line in the order name, version, description, address. The About check in
    // ChosenItemsActOnTheirWindowAndTellThePages builds the same string from the configuration, so
    // the two change together.
    done.push_back("about " + about.name + " " + about.version + ": " + about.comments + ", " + about.website);
  }
  bool holds_menu_bar() override { return menu_bar; }

  static std::string_view name_of(b::Predefined item) {
    switch (item) {
      case b::Predefined::copy: return "copy";
      case b::Predefined::cut: return "cut";
      case b::Predefined::paste: return "paste";
      case b::Predefined::select_all: return "select_all";
      case b::Predefined::undo: return "undo";
      case b::Predefined::redo: return "redo";
      case b::Predefined::minimize: return "minimize";
      case b::Predefined::maximize: return "maximize";
      case b::Predefined::fullscreen: return "fullscreen";
      case b::Predefined::close_window: return "close_window";
      // Items such as Hide and Services are not a window's job. If one were handed to perform by
      // mistake, this text would land in `done` and break the exact comparison there.
      default: return "not the window's";
    }
  }

  FakeView view;
  bool has_view;
  // The client area first, then the outer frame, then the scale. The frame here is 8 wide at the
  // left, right and bottom and 30 high at the top: 100 - 8 = 92, 80 - 30 = 50, 640 + 16 = 656, 480
  // + 38 = 518.
  b::Geometry geometry_value{{100, 80, 640, 480}, {92, 50, 656, 518}, 1.0};
  std::optional<std::string> geometry_error;
  b::WindowFlags flags_value;
  std::string title_value = "Velnor";
  b::Theme theme_value = b::Theme::light;
  // One monitor with its bounds, its work area (40 shorter, as with a task bar) and its scale,
  // followed by two indexes into the list: the monitor the window is on, then the primary one,
  // which may be empty.
  b::Displays displays_value{{{"Built-in", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0}}, 0, 0};
  std::optional<std::string> displays_error;
  std::optional<b::Point> cursor = b::Point{200, 150};
  Rect bounds{0, 0, 640, 480};
  bool devtools_open = false;
  bool menu_bar = true;
  // What the window was asked to do, in order. Tests compare it whole, so a request too many fails
  // as surely as a missing one.
  std::vector<std::string> done;
};

// A tray icon as a desktop would hold it: each setting it was handed, in order.
class FakeTray final : public b::TrayIcon {
 public:
  using TrayIcon::TrayIcon;
  ~FakeTray() override = default;
  velnor::Expected<void> set_icon(std::shared_ptr<b::Image> image) override {
    settings.push_back(image ? "icon" : "no icon");
    return {};
  }
  velnor::Expected<void> set_temp_dir(std::optional<std::string> dir) override {
    // Any folder with "refused" in its path plays a desktop that says no. It fails before anything
    // is recorded, so `settings` holds just what was accepted.
    if (dir && dir->find("refused") != std::string::npos) return velnor::fail("the desktop refuses " + *dir);
    settings.push_back("folder " + dir.value_or("(default)"));
    return {};
  }
  void set_menu(std::shared_ptr<b::MenuNode> menu) override { settings.push_back(menu ? "menu" : "no menu"); }
  void redraw_menu() override { ++redraws; }
  void set_tooltip(const std::string& text) override { settings.push_back("tooltip " + text); }
  void set_title(const std::string& text) override { settings.push_back("title " + text); }
  void set_visible(bool visible) override { settings.push_back(visible ? "shown" : "hidden"); }
  // Sets a flag and nothing more. The test reads it through made_trays after the area has let go
  // of the icon.
  void take_down() override { taken_down = true; }

  std::vector<std::string> settings;
  int redraws = 0;
  bool taken_down = false;
};

// The backend's part of the state: what it was asked to draw, pop up and watch.
struct FakeState final : b::AreaState {
  using AreaState::AreaState;
  // A set, so watching the same view for several listeners shows as one label.
  void watch_webview(std::string_view label) override { watched.insert(std::string(label)); }
  // Tests compare the difference between two readings of this counter, as the number depends on
  // every menu step before.
  void draw_menus() override { ++draws; }
  velnor::Expected<void> popup_menu(const std::shared_ptr<b::MenuNode>& menu, b::NativeWindow& window,
                                    std::optional<b::Point> at) override {
    // The refusal comes before the recording, so a pop-up the backend refused leaves `popups`
    // empty.
    if (popup_error) return velnor::fail(*popup_error);
    popups.push_back({menu, window.label, at});
    return {};
  }
  velnor::Expected<std::shared_ptr<b::TrayIcon>> add_tray(std::string id, std::uint64_t) override {
    // shared_from_this needs the state to be owned by a shared_ptr already, which is why the
    // fixture makes it with make_shared. A FakeState on the stack would throw here.
    auto tray = std::make_shared<FakeTray>(shared_from_this(), std::move(id));
    made_trays.push_back(tray);
    return std::shared_ptr<b::TrayIcon>(tray);
  }

  struct Popup {
    std::shared_ptr<b::MenuNode> menu;
    std::string window;
    std::optional<b::Point> at;
  };
  std::set<std::string> watched;
  int draws = 0;
  std::vector<Popup> popups;
  std::optional<std::string> popup_error;
  // Keeps a strong reference to every icon made, including one whose creation fails later on.
  // Without it a test could not see that a removed icon was taken down.
  std::vector<std::shared_ptr<FakeTray>> made_trays;
};

// An application core with no event loop behind it: a posted function is dropped unrun with the
// answer false, and no view is found by label. The areas find their windows through the directory
// instead.
struct NoLoop final : velnor::shell::detail::AppCore {
  bool post(std::function<void()>) override { return false; }
  velnor::shell::WebView* webview(std::string_view) override { return nullptr; }
};

// Decodes any image whose header passed the bounds into pixels of one grey.
velnor::Expected<std::shared_ptr<b::Image>> grey_decoder(const std::vector<std::uint8_t>&,
                                                         const b::EncodedImageInfo& info, b::ImageRoom room) {
  // Four bytes a pixel, all 0x80, whatever the encoded bytes hold. A 3 x 2 image becomes 24 bytes,
  // so the tests need just enough of a file for its header to be read. The room is moved into the
  // image along with the pixels.
  return b::make_image(info.width, info.height, std::vector<std::uint8_t>(info.width * info.height * 4, 0x80),
                       std::move(room));
}

// Two functions: the first answers a base directory for an application identifier, the second the
// current directory. Just home and app_data are known; any other directory fails, which lets a
// test tell a folder the platform lacks from a name that does not exist.
b::Folders posix_folders() {
  return {[](p::BaseDirectory dir, std::string_view id) -> velnor::Expected<std::string> {
            if (dir == p::BaseDirectory::home) return std::string("/home/u");
            if (dir == p::BaseDirectory::app_data) return "/home/u/.local/share/" + std::string(id);
            return velnor::fail("not set up here");
          },
          [] { return std::string("/work"); }};
}

// Puts the real bridge, grant and areas over fake windows. The members are built in the order they
// are declared, and that order matters: the state needs directory_ and config_, and the bridge
// needs table_ and state_. Tests change config_ and add windows after construction, and the areas
// answer by the changed values.
class Areas : public ::testing::Test {
 protected:
  Areas()
      : state_(std::make_shared<FakeState>(directory_, config_)),
        bridge_(table_, config_.frontend_location,
                b::builtin_areas(state_, {grey_decoder, posix_folders(), p::Style::posix}),
                velnor::shell::AppHandle(std::make_shared<NoLoop>())) {
    add_window("main");
  }

  FakeWindow& add_window(std::string label, bool with_view = true) {
    // The window sits behind a unique_ptr because the directory keeps its address and tests hold
    // references to it. Stored by value, the windows would move when the vector grows and leave
    // both dangling.
    windows_.push_back(std::make_unique<FakeWindow>(std::move(label), with_view));
    directory_.add(*windows_.back());
    return *windows_.back();
  }
  // Takes the window out of the directory, which is what a closed window looks like to the areas.
  // The object stays in windows_, so window(label) still finds it.
  void remove_window(std::string_view label) { directory_.remove(label); }
  FakeWindow& window(std::string_view label = "main") {
    // Searches windows_ from the front and not the directory, so with two windows of one label the
    // older is found, even if it was removed from the directory.
    for (auto& w : windows_) {
      if (w->label == label) return *w;
    }
    // A mistyped label ends the test with an exception instead of handing back a window that does
    // not exist.
    throw std::runtime_error("no test window " + std::string(label));
  }

  // The bridge's answer to `payload`, sent by the top document of `from`'s web view at `page`.
  CommandResult send(const std::string& payload, std::string_view from = "main", const char* page = SERVICE_PAGE) {
    auto address = velnor::url::Url::parse(page);
    // A page that does not parse is reported with a text of its own, so it cannot pass for a
    // refusal by the bridge.
    if (!address) return velnor::fail(std::string("test page does not parse: ") + page);
    // The same label serves for the window and for its web view, as webview.list shows them too.
    // The call is then marked as coming from the top document, and settle waits for the final
    // answer.
    velnor::shell::Caller caller{from, from, *address};
    caller.top_frame = true;
    return bridge_.handle(payload, caller).settle();
  }
  // Wraps the arguments in the form a page sends. The default is an empty object and not null,
  // because the bridge refuses arguments that are not an object.
  CommandResult call(std::string_view id, const Json& args = Json::object(), std::string_view from = "main") {
    return send(Json{{"cmd", id}, {"args", args}}.dump(), from);
  }
  Json ok(std::string_view id, const Json& args = Json::object(), std::string_view from = "main") {
    auto result = call(id, args, from);
    // A non-fatal check, as a function that returns a value cannot use ASSERT. After a failure the
    // caller gets a null Json, which looks just like a handler's null answer, so a test that goes
    // on to index the result asserts its shape first.
    EXPECT_TRUE(result) << id << " " << args.dump() << ": " << (result ? "" : result.error());
    return result ? *result : Json();
  }
  std::string error_of(std::string_view id, const Json& args = Json::object(), std::string_view from = "main") {
    // The mirror of ok: success is the failure here. An unexpected answer gives an empty string,
    // so the caller's comparison with the error text fails as well.
    auto result = call(id, args, from);
    EXPECT_FALSE(result) << id << " " << args.dump() << " answered " << (result ? result->dump() : "");
    return result ? "" : result.error();
  }

  // The payloads of `event` handed to the web view of `label`, in order.
  std::vector<Json> payloads(std::string_view event, std::string_view label = "main") {
    std::vector<Json> out;
    // Each text is parsed as JSON, so this also fails if a backend were handed something that is
    // not a plain array of deliveries.
    for (const auto& text : window(label).view.delivered) {
      for (const auto& delivery : Json::parse(text)) {
        if (delivery["event"] == event) out.push_back(delivery["payload"]);
      }
    }
    return out;
  }

  // A copy of the program's configuration that tests may change freely, for example the
  // maximizable and minimizable settings of the window.
  velnor::config::AppConfig config_ = velnor::config::APP_CONFIG;
  // The grant the program itself resolves, not one made up for the tests. A command taken out of
  // it fails here as it would for a page.
  const velnor::config::PermissionTable table_ = velnor::config::resolve_grant();
  b::WindowDirectory directory_;
  std::vector<std::unique_ptr<FakeWindow>> windows_;
  std::shared_ptr<FakeState> state_;
  velnor::shell::Bridge bridge_;
};

// The areas under test. Grants for any other area are skipped, and comparing the sizes below makes
// sure that each of these nine has at least one granted command.
const std::set<std::string> BUILTIN = {"app",       "event", "image",   "menu",  "path",
                                       "resources", "tray",  "webview", "window"};

// The areas implement exactly the commands the grant gives the pages, and the bridge reaches
// each: whatever a handler makes of no arguments, it is not the bridge's refusal.
TEST_F(Areas, EveryGrantedCommandIsImplementedAndAnswers) {
  std::map<std::string, std::set<std::string>> granted, implemented;
  for (const auto& [command, labels] : table_.allowed_commands) {
    // "window.title" splits at the first dot into the area "window" and the command "title".
    const std::string area = command.substr(0, command.find('.'));
    if (BUILTIN.count(area)) granted[area].insert(command.substr(command.find('.') + 1));
  }
  // The bridge keeps its areas to itself, so a second set is built over the same state just to
  // read the names of the commands.
  for (const auto& area : b::builtin_areas(state_, {grey_decoder, posix_folders(), p::Style::posix})) {
    for (const auto& [name, handler] : area.commands) implemented[area.name].insert(name);
    if (area.name == "event") {
      EXPECT_NE(area.page_script.find("__VELNOR_EVENTS__"), std::string::npos);
    }
  }
  // Equality works both ways: a granted command nobody implements fails, and so does an
  // implemented one that no page may call.
  EXPECT_EQ(implemented, granted);
  EXPECT_EQ(granted.size(), BUILTIN.size());

  // A handle one makes ([rid, kind]: a tray icon, the default menu) is closed again.
  const std::size_t handles = state_->resources.size();
  for (const auto& [area, commands] : granted) {
    for (const auto& command : commands) {
      const std::string id = area + "." + command;
      // Sent without arguments on purpose. Many handlers will answer that something is missing,
      // which is fine: it proves the call got past the bridge. The two texts checked below are the
      // bridge's own refusals.
      auto answer = call(id);
      if (answer) {
        // An array of exactly a number and a string is taken for a new handle. The answer of
        // window.list has one string in it here and is left alone.
        if (answer->is_array() && answer->size() == 2 && (*answer)[0].is_number() && (*answer)[1].is_string())
          ok("resources.close", {{"rid", (*answer)[0]}});
        continue;
      }
      EXPECT_EQ(answer.error().find("not allowed"), std::string::npos) << id << ": " << answer.error();
      EXPECT_EQ(answer.error().find("is not available"), std::string::npos) << id << ": " << answer.error();
    }
  }
  // Back to the count from before the loop, so no command left a handle open behind the page's
  // back.
  EXPECT_EQ(state_->resources.size(), handles);
  EXPECT_TRUE(state_->trays.empty());
}

// The grant: the main window's own pages, and no command beyond it. A refused call asks nothing
// of any window.
TEST_F(Areas, RefusedCallsChangeNothing) {
  add_window("second");
  struct Refused {
    std::string payload;
    std::string_view from;
    const char* page;
  };
  // The first three commands are not granted at all. The last two are granted, but to the main
  // window on the service's page, so once the window is wrong and once the site is.
  const Refused refused[] = {
      {R"({"cmd":"window.set_title","args":{"title":"Changed"}})", "main", SERVICE_PAGE},
      {R"({"cmd":"window.close","args":{}})", "main", SERVICE_PAGE},
      {R"({"cmd":"window.toggle_maximize","args":{"label":"second"}})", "main", SERVICE_PAGE},
      {R"({"cmd":"window.title_bar_toggle_maximize","args":{}})", "second", SERVICE_PAGE},  // not the granted window
      {R"({"cmd":"window.title_bar_toggle_maximize","args":{}})", "main", "https://example.com/"},
  };
  for (const auto& r : refused) {
    auto answer = send(r.payload, r.from, r.page);
    ASSERT_FALSE(answer) << r.payload;
    const std::string cmd = Json::parse(r.payload)["cmd"];
    // The wording is the same for all five, whether the command, the window or the site was the
    // reason.
    EXPECT_EQ(answer.error(), "command " + cmd + " not allowed") << r.payload << " from " << r.from;
  }
  EXPECT_TRUE(window("main").done.empty());
  EXPECT_TRUE(window("second").done.empty());
}

// Arguments that are not an object never reach a handler.
TEST_F(Areas, ArgumentsMustBeAnObject) {
  for (const char* command : {"window.monitor_from_point", "window.title", "event.emit_to", "menu.new",
                              "tray.set_title", "webview.size", "path.join"}) {
    // An explicit null is refused like the rest; it does not count as "no arguments". Seven
    // commands from different areas show that the check sits in the bridge and not in one handler.
    for (const char* args : {"[1,2]", "\"main\"", "null", "3"}) {
      const std::string payload = std::string(R"({"cmd":")") + command + R"(","args":)" + args + "}";
      auto answer = send(payload);
      ASSERT_FALSE(answer) << payload;
      EXPECT_EQ(answer.error(), "malformed command call: args must be an object") << payload;
    }
  }
}

TEST_F(Areas, WindowGeometryTitleAndThemeInTheirShapes) {
  add_window("alpha");  // listed before "main", though added after it
  EXPECT_EQ(ok("window.list"), Json::array({"alpha", "main"}));
  auto& main = window();
  // The scale changes while the numbers stay: at 1.25 the client area is still answered as 640 x
  // 480, not as 800 x 600 or 512 x 384.
  main.geometry_value = {{100, 80, 640, 480}, {92, 50, 656, 518}, 1.25};
  EXPECT_EQ(ok("window.inner_position"), (Json{{"x", 100}, {"y", 80}}));
  EXPECT_EQ(ok("window.inner_size"), (Json{{"width", 640}, {"height", 480}}));
  EXPECT_EQ(ok("window.outer_position"), (Json{{"x", 92}, {"y", 50}}));
  EXPECT_EQ(ok("window.outer_size"), (Json{{"width", 656}, {"height", 518}}));
  // Windows' scale is a fraction of its own, and stays one.
  const Json scale = ok("window.scale_factor");
  // The type is checked first, because get<double> would quietly convert an integer too.
  ASSERT_TRUE(scale.is_number_float());
  EXPECT_DOUBLE_EQ(scale.get<double>(), 1.25);
  // Text outside ASCII has to come back unchanged, as UTF-8.
  main.title_value = "T\u00e2ches \u2013 Velnor";
  EXPECT_EQ(ok("window.title"), "T\u00e2ches \u2013 Velnor");
  EXPECT_EQ(ok("window.theme"), "light");
  main.theme_value = b::Theme::dark;
  EXPECT_EQ(ok("window.theme"), "dark");

  // Another window by label; one that does not exist, or no longer; a label that is no string.
  window("alpha").geometry_value.client = {0, 0, 300, 200};
  EXPECT_EQ(ok("window.inner_size", {{"label", "alpha"}}), (Json{{"width", 300}, {"height", 200}}));
  EXPECT_EQ(error_of("window.title", {{"label", "nope"}}), "no window labelled \"nope\"");
  EXPECT_EQ(error_of("window.inner_size", {{"label", 7}}), "argument \"label\" must be a string");
  // From here on the label fails although the object still exists, since the directory decides
  // what is a window.
  remove_window("alpha");
  EXPECT_EQ(error_of("window.inner_size", {{"label", "alpha"}}), "no window labelled \"alpha\"");
  EXPECT_EQ(ok("window.list"), Json::array({"main"}));

  // What the platform could not say is the page's error, in its words.
  main.geometry_error = "cannot read the window's frame: Access is denied.";
  // Position, size and scale all come from the one geometry query, so a single platform error
  // shows in each of them unchanged.
  for (const char* command : {"window.inner_position", "window.outer_size", "window.scale_factor"})
    EXPECT_EQ(error_of(command), "cannot read the window's frame: Access is denied.") << command;
}

TEST_F(Areas, FlagsAndTheRulesOverThem) {
  auto& main = window();
  // Maps a command to the flag it must report, as a pointer to the member. A new plain flag needs
  // one more line here.
  const std::map<std::string, bool b::WindowFlags::*> plain{
      {"is_fullscreen", &b::WindowFlags::fullscreen}, {"is_minimized", &b::WindowFlags::minimized},
      {"is_maximized", &b::WindowFlags::maximized},   {"is_focused", &b::WindowFlags::focused},
      {"is_decorated", &b::WindowFlags::decorated},   {"is_resizable", &b::WindowFlags::resizable},
      {"is_closable", &b::WindowFlags::closable},     {"is_visible", &b::WindowFlags::visible},
      {"is_enabled", &b::WindowFlags::enabled},       {"is_always_on_top", &b::WindowFlags::always_on_top},
  };
  for (const auto& [command, flag] : plain) {
    for (bool value : {true, false}) {
      // The flags go back to their defaults before one is set. As both values are tried, a handler
      // that read a neighbouring flag would give the same answer twice and fail once.
      main.flags_value = {};
      main.flags_value.*flag = value;
      EXPECT_EQ(ok("window." + command), value) << command;
    }
  }

  // The buttons: what the platform says, else what the window was made with (the configuration
  // describes "main"; another window has both); a window that cannot be resized cannot be
  // maximised either.
  add_window("other");
  struct Case {
    const char* label;
    std::optional<bool> platform;
    bool configured;
    bool resizable;
    bool maximizable;
    bool minimizable;
  };
  // The platform's word wins: with yes it beats "not configured", and with no it beats
  // "configured". With no word, "main" follows the configuration and "other" has both buttons. The
  // fifth row is the fixed window: it cannot be maximised, though configured so, but it can still
  // be minimised.
  const Case cases[] = {
      {"main", std::nullopt, true, true, true, true},   {"main", std::nullopt, false, true, false, false},
      {"main", true, false, true, true, true},          {"main", false, true, true, false, false},
      {"main", std::nullopt, true, false, false, true}, {"other", std::nullopt, false, true, true, true},
      {"other", false, true, true, false, false},
  };
  for (const auto& c : cases) {
    auto& w = window(c.label);
    w.flags_value = {};
    w.flags_value.resizable = c.resizable;
    // Both buttons get the same platform answer, so a difference between the two expected values
    // can come from `resizable` alone.
    w.flags_value.maximizable = c.platform;
    w.flags_value.minimizable = c.platform;
    // Changed after the state was made, so the configuration has to be read at each call and not
    // copied once.
    config_.window.maximizable = c.configured;
    config_.window.minimizable = c.configured;
    const std::string what = std::string(c.label) + (c.platform ? *c.platform ? " platform yes" : " platform no" : "") +
                             (c.configured ? " configured" : " not configured") + (c.resizable ? "" : " fixed");
    EXPECT_EQ(ok("window.is_maximizable", {{"label", c.label}}), c.maximizable) << what;
    EXPECT_EQ(ok("window.is_minimizable", {{"label", c.label}}), c.minimizable) << what;
    // The title bar's double click maximises only a window that can be, as a title bar does.
    w.done.clear();
    // The answer is null whether or not the window was maximised; what tells the cases apart is
    // the request recorded in `done`.
    EXPECT_EQ(ok("window.title_bar_toggle_maximize", {{"label", c.label}}), nullptr);
    EXPECT_EQ(w.done, c.maximizable ? std::vector<std::string>{"maximize"} : std::vector<std::string>{}) << what;
  }
}

TEST_F(Areas, MonitorsAndThePointer) {
  auto& main = window();
  // The second monitor has no name, begins 200 above the first and has a scale of 1.5. The window
  // is on it (index 1), and no primary monitor is named.
  main.displays_value = {{{"DISPLAY1", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0},
                          {std::nullopt, {1920, -200, 2560, 1440}, {1920, -200, 2560, 1400}, 1.5}},
                         1,
                         std::nullopt};
  const Json first{{"name", "DISPLAY1"},
                   {"position", {{"x", 0}, {"y", 0}}},
                   {"size", {{"width", 1920}, {"height", 1080}}},
                   {"scaleFactor", 1.0},
                   {"workArea", {{"position", {{"x", 0}, {"y", 0}}}, {"size", {{"width", 1920}, {"height", 1040}}}}}};
  // A missing name becomes null, so the key is still there. The size stays 2560 x 1440 and is not
  // divided by the scale.
  const Json second{
      {"name", nullptr},
      {"position", {{"x", 1920}, {"y", -200}}},
      {"size", {{"width", 2560}, {"height", 1440}}},
      {"scaleFactor", 1.5},
      {"workArea", {{"position", {{"x", 1920}, {"y", -200}}}, {"size", {{"width", 2560}, {"height", 1400}}}}}};
  EXPECT_EQ(ok("window.available_monitors"), Json::array({first, second}));
  EXPECT_EQ(ok("window.current_monitor"), second);
  EXPECT_EQ(ok("window.primary_monitor"), nullptr);  // where the platform names none
  main.displays_value.primary = 0;
  EXPECT_EQ(ok("window.primary_monitor"), first);

  // A point on a monitor's edge belongs to the monitor it begins; where no monitor is, none.
  struct At {
    Json point;
    Json monitor;
  };
  // The second monitor spans x from 1920 up to but not including 4480 (1920 + 2560), and y from
  // -200 up to 1240. So 4479, 1239 is inside and 4480 is out. 1919.5 must not be rounded to 1920,
  // which would pick the second monitor, and -0.5 must not be cut to 0. Values like 1e300 do not
  // fit an integer and still have to answer null.
  const At at[] = {
      {{{"x", 1}, {"y", 1.5}}, first},           {{{"x", 1919.5}, {"y", 0}}, first},
      {{{"x", 1920}, {"y", -200}}, second},      {{{"x", 4479}, {"y", 1239}}, second},
      {{{"x", 4480}, {"y", 0}}, nullptr},        {{{"x", -1}, {"y", 5}}, nullptr},
      {{{"x", 5}, {"y", -0.5}}, nullptr},        {{{"x", 1e300}, {"y", 0}}, nullptr},
      {{{"x", -1e300}, {"y", -1e300}}, nullptr},
  };
  for (const auto& a : at) EXPECT_EQ(ok("window.monitor_from_point", a.point), a.monitor) << a.point;
  EXPECT_EQ(error_of("window.monitor_from_point", {{"x", "1"}, {"y", 5}}), "argument \"x\" must be a number");
  EXPECT_EQ(error_of("window.monitor_from_point", {{"x", 1}}), "missing argument \"y\"");
  // Finding the monitor under a point needs the list as well, so both commands report this error.
  main.displays_error = "cannot list the monitors: out of memory";
  EXPECT_EQ(error_of("window.available_monitors"), "cannot list the monitors: out of memory");
  EXPECT_EQ(error_of("window.monitor_from_point", {{"x", 1}, {"y", 1}}), "cannot list the monitors: out of memory");

  EXPECT_EQ(ok("window.cursor_position"), (Json{{"x", 200}, {"y", 150}}));
  main.cursor.reset();
  EXPECT_EQ(error_of("window.cursor_position"), "there is no pointer device");
}

TEST_F(Areas, WebViewQueries) {
  // The list that follows must hold "main" alone, as this window has no view to list.
  add_window("bare", /*with_view=*/false);
  EXPECT_EQ(ok("webview.list"), Json::array({{{"label", "main"}, {"windowLabel", "main"}}}));
  EXPECT_EQ(ok("webview.position"), (Json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(ok("webview.size"), (Json{{"width", 640}, {"height", 480}}));
  // Below a strip the window keeps for itself, the view says where it sits.
  window().bounds = {0, 40, 640, 440};
  EXPECT_EQ(ok("webview.position"), (Json{{"x", 0}, {"y", 40}}));
  EXPECT_EQ(ok("webview.size"), (Json{{"width", 640}, {"height", 440}}));
  window().bounds = {10, 10, -5, -5};  // collapsed: never a negative size
  EXPECT_EQ(ok("webview.size"), (Json{{"width", 0}, {"height", 0}}));

  EXPECT_EQ(ok("webview.toggle_devtools"), true);
  EXPECT_EQ(ok("webview.toggle_devtools"), false);
  EXPECT_EQ(error_of("webview.size", {{"label", "nope"}}), "no web view labelled \"nope\"");
  // A window without a view and a window that does not exist get the same wording from this area.
  EXPECT_EQ(error_of("webview.toggle_devtools", {{"label", "bare"}}), "no web view labelled \"bare\"");
  // The window area still reaches a window without a web view.
  EXPECT_EQ(ok("window.title", {{"label", "bare"}}), "Velnor");
}

TEST_F(Areas, EventsReachListenersOfTheirTarget) {
  // The answer is the listener's id, needed to end it below. The handler number 3 is the page's
  // own and comes back in every delivery.
  const Json id = ok("event.listen", {{"event", "tasks:changed"}, {"handler", 3}});
  ASSERT_TRUE(id.is_number());
  EXPECT_EQ(state_->watched, std::set<std::string>{"main"});  // the backend tells of its new documents
  // The payload holds a closing script tag and U+2028. Raw, that character is legal in JSON but
  // ended the line in older JavaScript string literals, so the delivery has to carry it as an
  // escape.
  EXPECT_EQ(ok("event.emit", {{"event", "tasks:changed"}, {"payload", {{"n", "</script>\u2028"}}}}), nullptr);
  ASSERT_EQ(window().view.delivered.size(), 1u);
  const std::string& script = window().view.delivered[0];
  EXPECT_NE(script.find("\"handler\":3"), std::string::npos) << script;
  EXPECT_NE(script.find("\\u2028"), std::string::npos) << script;  // escaped, never raw

  window().view.delivered.clear();
  // A target that names no listener's view is no error; the event simply goes nowhere.
  ok("event.emit_to", {{"target", "elsewhere"}, {"event", "tasks:changed"}});
  EXPECT_TRUE(window().view.delivered.empty());
  // A target may be an object with a label as well as a plain string, as the next test uses it.
  ok("event.emit_to", {{"target", {{"label", "main"}}}, {"event", "tasks:changed"}});
  EXPECT_EQ(window().view.delivered.size(), 1u);

  // The name is checked when listening as well as when emitting, and a space is enough to refuse
  // it.
  EXPECT_NE(error_of("event.listen", {{"event", "bad name"}, {"handler", 1}}).find("invalid event name"),
            std::string::npos);
  EXPECT_FALSE(call("event.emit", {{"event", "x');alert(1)//"}}));

  EXPECT_EQ(ok("event.unlisten", {{"event", "tasks:changed"}, {"id", id}}), nullptr);
  window().view.delivered.clear();
  // Emitting with no listener left still succeeds; there is just nothing to deliver.
  ok("event.emit", {{"event", "tasks:changed"}});
  EXPECT_TRUE(window().view.delivered.empty());
}

// A listener whose view has since gone to another site (a sign-in partner the allow-list admits)
// gets nothing of what the service's pages emit.
TEST_F(Areas, EventsGoOnlyIntoPagesOfTheService) {
  ASSERT_TRUE(ok("event.listen", {{"event", "tasks:changed"}, {"handler", 1}}).is_number());
  // The view moves without the event area being told, so its address has to be looked at when an
  // event is delivered, not when the listener was added.
  window().view.page = "https://accounts.google.com/signin";
  ok("event.emit", {{"event", "tasks:changed"}, {"payload", "secret"}});
  ok("event.emit_to", {{"target", "main"}, {"event", "tasks:changed"}, {"payload", "secret"}});
  EXPECT_TRUE(window().view.delivered.empty());
  window().view.page = SERVICE_PAGE;
  ok("event.emit", {{"event", "tasks:changed"}});
  // Exactly one. The listener outlived the visit to the other site, and the two events held back
  // meanwhile are dropped, not delivered late.
  EXPECT_EQ(window().view.delivered.size(), 1u);
}

// A window that closed takes its listeners with it: a later window of the same label has none.
TEST_F(Areas, AWindowThatClosesTakesItsListenersWithIt) {
  ASSERT_TRUE(ok("event.listen", {{"event", "tasks:changed"}, {"handler", 1}}).is_number());
  ASSERT_TRUE(ok("app.register_listener", {{"event", "back-button"}, {"handler", 2}}).is_number());
  // Listeners of the event area and of the app area are counted in the same store, so closing the
  // window has to clear both kinds.
  EXPECT_EQ(state_->events.size(), 2u);
  remove_window("main");
  EXPECT_EQ(state_->events.size(), 0u);
  // The old object has to go first: window("main") takes the first match and would otherwise look
  // at the closed window, whose empty list proves nothing.
  windows_.clear();
  add_window("main");
  ok("event.emit", {{"event", "tasks:changed"}});
  EXPECT_TRUE(window().view.delivered.empty());
}

TEST(WindowDirectory, KeepsTheLiveWindowsByLabelAndWarnsOffTheLoopThread) {
  b::WindowDirectory directory;
  FakeWindow main("main"), other("other");
  std::vector<std::string> removed;
  // Called with the label of a window that was really removed. Removing "nope" below must not
  // reach it, which the comparison with just "other" shows.
  directory.on_removed([&](std::string_view label) { removed.emplace_back(label); });
  directory.add(other);
  directory.add(main);
  EXPECT_EQ(directory.find("main"), &main);
  EXPECT_EQ(directory.find("nope"), nullptr);
  // Sorted by label and not by arrival: "other" was added first but comes second.
  EXPECT_EQ(directory.all(), (std::vector<b::NativeWindow*>{&main, &other}));
  directory.remove("nope");
  directory.remove("other");
  EXPECT_EQ(removed, std::vector<std::string>{"other"});
  EXPECT_EQ(directory.all(), std::vector<b::NativeWindow*>{&main});

  testing::internal::CaptureStderr();
  // This call is on the directory's own thread and must stay silent. Of the three calls captured,
  // the two inside the thread account for the two lines expected.
  directory.find("main");
  std::thread([&] {
    directory.find("main");
    directory.all();
  }).join();
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string line = "The window directory was used off the event loop's thread";
  std::size_t lines = 0;
  // Counts how often the line occurs, moving one character past each match. The warning comes with
  // each call off the thread, not once for all.
  for (auto at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << said;
}

TEST_F(Areas, MenusBuildAndEdit) {
  // The steps below lean on the positions in this menu: 0 is an item with the shortcut
  // CmdOrCtrl+O, 1 the check item "wrap", 2 a predefined item and 3 "Quit Velnor". The answer is a
  // pair of handle and kind.
  Json file = ok("menu.new", velnor::test::file_menu_args());
  ASSERT_TRUE(file.is_array());
  // An entry of "items" may be such a pair, which places an existing node, or a description from
  // which a new one is made.
  Json bar = ok("menu.new", {{"kind", "menu"}, {"options", {{"items", {file[0]}}}}});
  Json items = ok("menu.items", {{"rid", file[0]}});
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1][1], "check");
  // Asked of the bar, though "wrap" sits one level down in the submenu, so the search goes into
  // submenus.
  Json wrap = ok("menu.get", {{"rid", bar[0]}, {"id", "wrap"}});
  EXPECT_EQ(wrap[0], items[1][0]);  // the same item, the same handle
  EXPECT_EQ(ok("menu.is_checked", {{"rid", wrap[0]}}), true);
  EXPECT_EQ(ok("menu.get", {{"rid", bar[0]}, {"id", "nope"}}), nullptr);
  EXPECT_EQ(ok("menu.text", {{"rid", items[3][0]}}), "Quit Velnor");
  // Held by the test as a pointer to the live node, so the edits made through commands below can
  // be seen on it directly.
  auto open = state_->resources.get_as<b::MenuNode>(items[0][0].get<b::ResourceId>(), "menu");
  ASSERT_TRUE(open);
  ASSERT_TRUE((*open)->accelerator);
  EXPECT_EQ(*(*open)->accelerator, *b::parse_accelerator("CmdOrCtrl+O"));

  // Installing and every edit draw the menus again.
  int draws = state_->draws;
  EXPECT_EQ(ok("menu.set_as_window_menu", {{"rid", bar[0]}}), nullptr);
  // The window's menu is the very node behind the page's handle and not a copy; otherwise later
  // edits would not show in the bar.
  EXPECT_EQ(state_->window_menus.at("main"), state_->resources.get(bar[0].get<b::ResourceId>()));
  ok("menu.set_text", {{"rid", items[0][0]}, {"text", "Open…"}});
  ok("menu.set_enabled", {{"rid", items[0][0]}, {"enabled", false}});
  // An empty accelerator clears the shortcut instead of being refused as one that cannot be read.
  ok("menu.set_accelerator", {{"rid", items[0][0]}, {"accelerator", ""}});
  EXPECT_FALSE((*open)->accelerator);
  // One for installing the menu and one for each of the three edits after it.
  EXPECT_EQ(state_->draws, draws + 4);

  // Position 2 is the predefined item. Removing it answers its handle, which stays good: the same
  // pair is put back at the front two steps later.
  Json removed = ok("menu.remove_at", {{"rid", file[0]}, {"position", 2}});
  EXPECT_EQ(removed[1], "predefined");
  EXPECT_EQ(ok("menu.items", {{"rid", file[0]}}).size(), 3u);
  ok("menu.insert", {{"rid", file[0]}, {"items", {removed}}, {"position", 0}});
  EXPECT_EQ(ok("menu.items", {{"rid", file[0]}})[0], removed);
  ok("menu.remove", {{"rid", file[0]}, {"item", removed}});
  // The new entry is a bare text without a kind, and it is taken as a plain item.
  ok("menu.prepend", {{"rid", file[0]}, {"items", {{{"text", "First"}}}}});
  EXPECT_EQ(ok("menu.text", {{"rid", ok("menu.items", {{"rid", file[0]}})[0][0]}}), "First");

  struct Bad {
    const char* command;
    Json args;
  };
  // The rows without a note: adding below a check item, which holds no items; positions past the
  // end; a key that does not exist; ticking an item that is no check item; the text of a bar,
  // which has none; unknown kinds, predefined items and modifiers; and a pop-up of a single item.
  const Bad bad[] = {
      {"menu.append", {{"rid", file[0]}, {"items", {file[0]}}}},  // into itself
      {"menu.append", {{"rid", file[0]}, {"items", {bar[0]}}}},   // a menu is no item
      {"menu.append", {{"rid", wrap[0]}, {"items", {{{"text", "x"}}}}}},
      {"menu.insert", {{"rid", file[0]}, {"items", {{{"text", "x"}}}}, {"position", 99}}},
      {"menu.remove_at", {{"rid", file[0]}, {"position", 99}}},
      {"menu.set_accelerator", {{"rid", items[0][0]}, {"accelerator", "Ctrl+Nope"}}},
      {"menu.set_checked", {{"rid", items[0][0]}, {"checked", true}}},
      {"menu.text", {{"rid", bar[0]}}},
      {"menu.new", {{"kind", "window"}}},
      {"menu.new", {{"kind", "predefined"}, {"options", {{"item", "Explode"}}}}},
      {"menu.new", {{"kind", "item"}, {"options", {{"accelerator", "Hyper+A"}}}}},
      {"menu.set_as_window_menu", {{"rid", file[0]}}},  // a submenu is no bar
      {"menu.popup", {{"rid", items[0][0]}}},
  };
  draws = state_->draws;
  for (const auto& b : bad) EXPECT_FALSE(call(b.command, b.args)) << b.command << " " << b.args;
  // A refused call must not draw, as nothing has changed.
  EXPECT_EQ(state_->draws, draws);

  Json defaults = ok("menu.create_default");
  EXPECT_EQ(ok("menu.items", {{"rid", defaults[0]}}).size(), 5u);
  EXPECT_EQ(ok("menu.set_as_help_menu", {{"rid", defaults[0]}}), nullptr);
  // Replacing the window's menu answers the one it replaced.
  EXPECT_EQ(ok("menu.set_as_window_menu", {{"rid", defaults[0]}})[0], bar[0]);
  // The application's menu has a place of its own: the first one set answers null although the
  // window already has a menu. The second answers the bar it replaced.
  EXPECT_EQ(ok("menu.set_as_app_menu", {{"rid", bar[0]}}), nullptr);
  EXPECT_EQ(ok("menu.set_as_app_menu", {{"rid", defaults[0]}})[0], bar[0]);

  // A window without a place for a menu bar, and one that is not there.
  add_window("bare").menu_bar = false;
  EXPECT_EQ(error_of("menu.set_as_window_menu", {{"rid", defaults[0]}, {"label", "bare"}}),
            "this window has no place for a menu bar");
  EXPECT_EQ(error_of("menu.set_as_window_menu", {{"rid", defaults[0]}, {"label", "nope"}}),
            "no window labelled \"nope\"");
  // The refusal must come before the menu is stored, or the window would be listed with a bar it
  // cannot show.
  EXPECT_FALSE(state_->window_menus.count("bare"));
}

// A pop-up goes to the window it names with the point it was given, as a coordinate every
// platform takes.
TEST_F(Areas, PopupsGoToTheirWindow) {
  Json menu = ok("menu.create_default");
  add_window("second");
  struct Case {
    Json args;
    std::string window;
    std::optional<b::Point> at;
  };
  // Fractions are rounded, so 20.6 becomes 21 and not 20. Negative points are kept, as a monitor
  // may lie left of or above the first. A value far outside is held to 2^30, that is 1073741824,
  // in either direction, since casting 1e300 to an int is undefined.
  const Case cases[] = {
      {{{"at", {{"x", 10}, {"y", 20.6}}}}, "main", b::Point{10, 21}},
      {Json::object(), "main", std::nullopt},  // at the pointer
      {{{"label", "second"}, {"at", {{"x", -3}, {"y", 0}}}}, "second", b::Point{-3, 0}},
      {{{"at", {{"x", 1e300}, {"y", -1e300}}}}, "main", b::Point{1 << 30, -(1 << 30)}},
  };
  for (const auto& c : cases) {
    Json args = c.args;
    args["rid"] = menu[0];
    // Cleared for each case, so the size check proves exactly one pop-up per call.
    state_->popups.clear();
    EXPECT_EQ(ok("menu.popup", args), nullptr) << args;
    ASSERT_EQ(state_->popups.size(), 1u) << args;
    EXPECT_EQ(state_->popups[0].window, c.window) << args;
    EXPECT_EQ(state_->popups[0].at, c.at) << args;
    EXPECT_EQ(state_->popups[0].menu, state_->resources.get(menu[0].get<b::ResourceId>()));
  }
  state_->popups.clear();
  EXPECT_EQ(error_of("menu.popup", {{"rid", menu[0]}, {"label", "nope"}}), "no window labelled \"nope\"");
  EXPECT_EQ(error_of("menu.popup", {{"rid", menu[0]}, {"at", {{"x", "left"}, {"y", 1}}}}),
            "argument \"x\" must be a number");
  // Here the label and arguments are fine and the backend itself says no; its words reach the page
  // unchanged.
  state_->popup_error = "the window is not shown";
  EXPECT_EQ(error_of("menu.popup", {{"rid", menu[0]}}), "the window is not shown");
  // Covers the three refusals above together: neither an unknown window nor a bad coordinate nor
  // the backend's error leaves a pop-up behind.
  EXPECT_TRUE(state_->popups.empty());
}

// What choosing an item does, whichever menu it was drawn in.
TEST_F(Areas, ChosenItemsActOnTheirWindowAndTellThePages) {
  add_window("second");
  add_window("third");
  ok("event.listen", {{"event", "velnor://menu-event"}, {"handler", 9}});
  // Makes the item through the command and then fetches the node behind the handle, so
  // choose_menu_item works on the same object a page's handle stands for.
  auto node = [&](const Json& options, const char* kind = "item") {
    Json made = ok("menu.new", {{"kind", kind}, {"options", options}});
    return *state_->resources.get_as<b::MenuNode>(made[0].get<b::ResourceId>(), "menu");
  };

  auto plain = node({{"id", "plain"}, {"text", "Plain"}});
  // The result says whether the menus have to be drawn again. A plain item changes nothing, so it
  // answers false and just sends its id to the listeners.
  EXPECT_FALSE(b::choose_menu_item(*state_, *plain, "main"));
  EXPECT_EQ(payloads("velnor://menu-event"), std::vector<Json>{"plain"});
  auto check = node({{"id", "check"}, {"checked", false}}, "check");
  EXPECT_TRUE(b::choose_menu_item(*state_, *check, "main")) << "a check item's tree changed: drawn again";
  EXPECT_TRUE(check->checked);
  EXPECT_TRUE(b::choose_menu_item(*state_, *check, "main"));
  EXPECT_FALSE(check->checked);
  // A backend may still report a disabled item as chosen, so the choice itself has to check the
  // flag: no event and no redraw.
  plain->enabled = false;
  window().view.delivered.clear();
  EXPECT_FALSE(b::choose_menu_item(*state_, *plain, "main"));
  EXPECT_TRUE(window().view.delivered.empty());

  // Each predefined item does its own job in the window it belongs to, and tells no page.
  const char* own[] = {"Undo",     "Redo",     "Cut",        "Copy",        "Paste", "SelectAll",
                       "Minimize", "Maximize", "Fullscreen", "CloseWindow", "Hide",  "Services"};
  // Twelve items are chosen but ten requests are expected: Hide and Services ask nothing of the
  // window.
  for (const char* item : own) b::choose_menu_item(*state_, *node({{"item", item}}, "predefined"), "second");
  EXPECT_EQ(window("second").done, (std::vector<std::string>{"undo", "redo", "cut", "copy", "paste", "select_all",
                                                             "minimize", "maximize", "fullscreen", "close_window"}));
  // The listener in "main" is still there, and the list was emptied before these choices, so a
  // stray event would show here.
  EXPECT_TRUE(window().view.delivered.empty());
  // A menu drawn for no window of its own (a tray's) acts on the focused window, else the first.
  auto minimize = node({{"item", "Minimize"}}, "predefined");
  window("third").flags_value.focused = true;
  // "gone" is the label of no window. With "third" focused the item goes there; with no window
  // focused it goes to "main", the first by label.
  b::choose_menu_item(*state_, *minimize, "gone");
  EXPECT_EQ(window("third").done, std::vector<std::string>{"minimize"});
  window("third").flags_value.focused = false;
  b::choose_menu_item(*state_, *minimize, "gone");
  EXPECT_EQ(window("main").done, std::vector<std::string>{"minimize"});

  b::choose_menu_item(*state_, *node({{"item", "About"}}, "predefined"), "main");
  const auto& identity = config_.identity;
  EXPECT_EQ(window().done.back(), "about " + std::string(identity.product_name) + " " + std::string(identity.version) +
                                      ": " + std::string(config_.package.description) + ", " +
                                      std::string(config_.frontend_location));
  // Quit closes every window, which ends the application the usual way.
  for (auto& w : windows_) w->done.clear();
  // Chosen in "main" alone, yet all three windows are asked to close.
  b::choose_menu_item(*state_, *node({{"item", "Quit"}}, "predefined"), "main");
  for (auto& w : windows_) EXPECT_EQ(w->done, std::vector<std::string>{"close_window"}) << w->label;
}

// The bounds on what a page holds, through the commands: each refusal is a clear error, and what
// the page held before still works.
TEST_F(Areas, BoundsRefuseAndKeepWhatIsHeld) {
  Json kept = ok("image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 4}}});
  // Builds a menu of exactly `levels` levels, counting the menu and the leaf. For 3, the leaf is
  // wrapped twice, and the outermost submenu then gives its items to the menu: menu, submenu,
  // leaf. This puts the two calls below on either side of the limit.
  auto nested = [](std::size_t levels) {
    Json options = {{"text", "leaf"}};
    for (std::size_t i = 1; i < levels; ++i) options = {{"kind", "submenu"}, {"items", {options}}};
    return Json{{"kind", "menu"}, {"options", {{"items", options["items"]}}}};
  };
  Json deepest = ok("menu.new", nested(b::MAX_MENU_DEPTH));
  ASSERT_TRUE(deepest.is_array());
  auto too_deep = call("menu.new", nested(b::MAX_MENU_DEPTH + 1));
  ASSERT_FALSE(too_deep);
  EXPECT_NE(too_deep.error().find("at most 16 levels"), std::string::npos) << too_deep.error();
  // The refused tree has not disturbed the one made before it.
  EXPECT_EQ(ok("menu.items", {{"rid", deepest[0]}}).size(), 1u);

  std::vector<Json> made;
  CommandResult last = Json(nullptr);
  // The loop normally ends at the refusal. The condition is the way out if the limit were not
  // kept: after one handle too many it stops, and the assertion below fails instead of the test
  // running on.
  while (made.size() <= b::MAX_LIVE_HANDLES) {
    last = call("image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {9, 9, 9, 9}}});
    if (!last) break;
    made.push_back(*last);
  }
  ASSERT_FALSE(last);
  EXPECT_NE(last.error().find("too many open handles"), std::string::npos) << last.error();
  // Menus and images share one limit, so a table full of images leaves no room for an item either.
  EXPECT_FALSE(call("menu.new", {{"kind", "item"}, {"options", {{"text", "one more"}}}}));
  EXPECT_EQ(ok("image.rgba", {{"rid", kept}}), Json({1, 2, 3, 4}));
  // Closing handles gives the room back, and the last call shows that the same item is accepted
  // now.
  for (const auto& rid : made) ok("resources.close", {{"rid", rid}});
  EXPECT_TRUE(call("menu.new", {{"kind", "item"}, {"options", {{"text", "one more"}}}}));
}

TEST_F(Areas, ImagesRoundTripAndBadInputIsRefused) {
  state_->path_style = p::NATIVE;  // the test's own files are in this platform's form
  // Two pixels of four bytes, the second half transparent. The alpha of 128 has to come back as it
  // went in, so the colours must not be multiplied by it on the way.
  const std::vector<int> rgba{255, 0, 0, 255, 0, 255, 0, 128};
  Json rid = ok("image.from_rgba", {{"width", 2}, {"height", 1}, {"rgba", rgba}});
  ASSERT_TRUE(rid.is_number());
  EXPECT_EQ(ok("image.size", {{"rid", rid}}), (Json{{"width", 2}, {"height", 1}}));
  EXPECT_EQ(ok("image.rgba", {{"rid", rid}}), Json(rgba));
  // A GIF header of 3 x 2: the platform's decoder gets it, and its pixels are the image's.
  const Json gif = {71, 73, 70, 56, 57, 97, 3, 0, 2, 0};  // "GIF89a", 3, 2
  Json decoded = ok("image.from_bytes", {{"bytes", gif}});
  EXPECT_EQ(ok("image.size", {{"rid", decoded}}), (Json{{"width", 3}, {"height", 2}}));
  // Byte 5 lies in the second pixel and holds the grey of the test's decoder, which proves that
  // the pixels came from there.
  EXPECT_EQ(ok("image.rgba", {{"rid", decoded}})[5], 0x80);

  const auto dir = std::filesystem::temp_directory_path() / "velnor-areas-image-test";
  std::filesystem::create_directories(dir);
  // The length is given because the text contains zero bytes, at which a plain string would end:
  // six letters and four bytes of size, 4 x 1. The stream is a temporary, so the file is closed
  // and complete before the next line reads it.
  std::ofstream(dir / "p.gif", std::ios::binary).write("GIF89a\x04\x00\x01\x00", 10);
  // u8string has a character type of its own since C++20. Copying it byte by byte gives the UTF-8
  // std::string that Json takes, under either standard.
  auto text = [](const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
  };
  Json loaded = ok("image.from_path", {{"path", text(dir / "p.gif")}});
  EXPECT_EQ(ok("image.size", {{"rid", loaded}}), (Json{{"width", 4}, {"height", 1}}));

  struct Bad {
    const char* command;
    Json args;
  };
  // The sizes must be refused by arithmetic that does not wrap: 100000 x 100000 x 4 is 40 billion
  // bytes, more than 32 bits hold. The last two rows are a handle nobody has and a handle given as
  // a string.
  const Bad bad[] = {
      {"image.from_rgba", {{"width", 2}, {"height", 2}, {"rgba", rgba}}},  // 8 bytes for 4 pixels
      {"image.from_rgba", {{"width", 0}, {"height", 1}, {"rgba", Json::array()}}},
      {"image.from_rgba", {{"width", 100000}, {"height", 100000}, {"rgba", Json::array()}}},
      {"image.from_bytes", {{"bytes", {1, 2, 3, 4}}}},
      {"image.from_bytes", {{"bytes", Json::array()}}},
      // PNM: its decoders allocate whatever its header claims, so it is not offered.
      {"image.from_bytes", {{"bytes", "UDYKMTAwMDAwIDEwMDAwMAoyNTUKAAAA"}}},
      {"image.from_path", {{"path", text(dir)}}},  // a folder
      {"image.from_path", {{"path", "relative.png"}}},
      {"image.from_path", {{"path", text(dir / "absent.png")}}},
      {"image.size", {{"rid", 999999}}},
      {"image.rgba", {{"rid", "1"}}},
  };
  for (const auto& b : bad) EXPECT_FALSE(call(b.command, b.args)) << b.command << " " << b.args;
  // A PNG header that claims 900 million pixels in 60 bytes: refused before any decoding.
  EXPECT_EQ(error_of("image.from_bytes",
                     {{"bytes", "iVBORw0KGgoAAAANSUhEUgAAdTAAAHUwCAYAAABmJ/i6AAAADElEQVR4nGNgoD0AAABkAAGGZDw1"}}),
            "image of 30000x30000 pixels is too large");

  // Closing works once. After that the handle is unknown, both to the image area and to a second
  // close.
  EXPECT_EQ(ok("resources.close", {{"rid", rid}}), nullptr);
  EXPECT_FALSE(call("image.size", {{"rid", rid}}));
  EXPECT_FALSE(call("resources.close", {{"rid", rid}}));
  std::filesystem::remove_all(dir);
}

TEST_F(Areas, AppInformationIsTheConfiguration) {
  const auto& identity = config_.identity;
  EXPECT_EQ(ok("app.name"), Json(identity.product_name));
  EXPECT_EQ(ok("app.version"), Json(identity.version));
  EXPECT_EQ(ok("app.identifier"), Json(identity.identifier));
  EXPECT_TRUE(ok("app.shell_version").is_string());
  // No application-level event is raised on these desktops, but a subscription is answered all
  // the same, and so is its end; the name is checked as the event area checks it, and an end is
  // the caller's.
  const Json id = ok("app.register_listener", {{"event", "back-button"}, {"handler", 1}});
  ASSERT_TRUE(id.is_number_unsigned());
  EXPECT_FALSE(call("app.register_listener", {{"event", "not an event"}, {"handler", 1}}));
  // One above the id just given out stands for a listener the caller does not have.
  EXPECT_FALSE(call("app.remove_listener", {{"event", "back-button"}, {"id", id.get<std::uint64_t>() + 1}}));
  EXPECT_FALSE(call("event.unlisten", {{"event", "back-button"}, {"id", id}})) << "not the event area's listener";
  EXPECT_EQ(ok("app.remove_listener", {{"event", "back-button"}, {"id", id}}), nullptr);
  EXPECT_FALSE(call("app.remove_listener", {{"event", "back-button"}, {"id", id}})) << "ended once";
}

TEST_F(Areas, TrayIconsTakeTheirSettingsInOneOrder) {
  Json icon = ok("image.from_rgba", {{"width", 1}, {"height", 1}, {"rgba", {1, 2, 3, 255}}});
  Json menu = ok("menu.create_default");
  // The keys stand out of order on purpose: both as written and sorted by name, "icon" comes
  // before "tempDirPath". The expected list can come about only if the handler fixes the order
  // itself. iconAsTemplate leaves no trace in it, as it has no effect here.
  Json made = ok("tray.new", {{"options",
                               {{"visible", false},
                                {"title", "3 due"},
                                {"menu", menu[0]},
                                {"icon", icon},
                                {"tooltip", "Velnor is running"},
                                {"tempDirPath", "/run/user/0/icons"},
                                {"id", "status"},
                                {"iconAsTemplate", true}}}});
  ASSERT_TRUE(made.is_array());
  EXPECT_EQ(made[1], "status");
  ASSERT_EQ(state_->made_trays.size(), 1u);
  auto tray = state_->made_trays[0];
  // The folder first, as the icon is written there.
  EXPECT_EQ(tray->settings, (std::vector<std::string>{"folder /run/user/0/icons", "icon", "menu",
                                                      "tooltip Velnor is running", "title 3 due", "hidden"}));
  // Looking an icon up answers the bare handle, not the pair that tray.new gives, and null for an
  // id nobody uses.
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "status"}}), made[0]);
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "other"}}), nullptr);
  EXPECT_EQ(error_of("tray.new", {{"options", {{"id", "status"}}}}), "a tray icon with id \"status\" exists");

  tray->settings.clear();
  ok("tray.set_icon", {{"rid", made[0]}, {"icon", nullptr}});
  ok("tray.set_menu", {{"rid", made[0]}, {"menu", nullptr}});
  ok("tray.set_tooltip", {{"rid", made[0]}, {"tooltip", nullptr}});
  ok("tray.set_visible", {{"rid", made[0]}, {"visible", true}});
  ok("tray.set_temp_dir_path", {{"rid", made[0]}, {"tempDirPath", nullptr}});
  // Null means "take it away": no icon, no menu, an empty tooltip, and for the folder a return to
  // the default.
  EXPECT_EQ(tray->settings, (std::vector<std::string>{"no icon", "no menu", "tooltip ", "shown", "folder (default)"}));
  ok("tray.set_show_menu_on_left_click", {{"rid", made[0]}, {"showMenuOnLeftClick", false}});
  EXPECT_FALSE(tray->show_menu_on_left_click);
  ok("tray.set_icon_as_template", {{"rid", made[0]}, {"iconAsTemplate", true}});  // macOS's: no effect here
  // The setting has no effect here, but its argument is still checked, so a page's mistake shows
  // on this platform too.
  EXPECT_EQ(error_of("tray.set_icon_as_template", {{"rid", made[0]}}), "missing argument \"iconAsTemplate\"");
  EXPECT_EQ(error_of("tray.set_icon_as_template", {{"rid", made[0]}, {"iconAsTemplate", "yes"}}),
            "argument \"iconAsTemplate\" must be true or false");
  EXPECT_EQ(error_of("tray.set_visible", {{"rid", made[0]}}), "missing argument \"visible\"");
  // The handle exists but belongs to an image. The kind is checked as well as the number.
  EXPECT_FALSE(call("tray.set_menu", {{"rid", made[0]}, {"menu", icon}}));
  for (const char* relative : {"relative", "./icons", ""}) {
    EXPECT_EQ(error_of("tray.set_temp_dir_path", {{"rid", made[0]}, {"tempDirPath", relative}}),
              "the folder for tray icons must be an absolute path")
        << relative;
  }
  // With its leading slash the first form would pass as an absolute path, so network paths need a
  // check of their own, for both kinds of slash.
  for (const char* share : {"//server/share/icons", "\\\\server\\share"}) {
    EXPECT_EQ(error_of("tray.set_temp_dir_path", {{"rid", made[0]}, {"tempDirPath", share}}),
              std::string("network paths are not taken: ") + share);
  }
  // Five from the settings accepted since the list was cleared; each refusal above happened before
  // the icon was asked.
  EXPECT_EQ(tray->settings.size(), 5u) << "a refused setting is never handed on";

  // A setting the desktop refuses while the icon is made: the icon goes again, under no id.
  EXPECT_EQ(error_of("tray.new", {{"options", {{"id", "elsewhere"}, {"tempDirPath", "/refused"}}}}),
            "the desktop refuses /refused");
  // The icon was already made when the folder was refused, so it has to be taken down again, or it
  // would stay on the desktop with no handle to reach it.
  EXPECT_TRUE(state_->made_trays.back()->taken_down);
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "elsewhere"}}), nullptr);

  ok("tray.remove_by_id", {{"id", "status"}});
  EXPECT_TRUE(tray->taken_down);
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "status"}}), nullptr);
  // The handle outlives the icon, so the error can say what happened instead of calling the handle
  // unknown.
  EXPECT_EQ(error_of("tray.set_title", {{"rid", made[0]}, {"title", "x"}}), "the tray icon was removed");
  EXPECT_EQ(error_of("tray.remove_by_id", {{"id", "status"}}), "no tray icon with id \"status\"");

  // Closing the handle takes a tray icon down too.
  Json second = ok("tray.new", {{"options", {{"id", "second"}}}});
  // The other way out: removal by id above, closing the handle here. Both must take the icon down
  // and free its id.
  ok("resources.close", {{"rid", second[0]}});
  EXPECT_TRUE(state_->made_trays.back()->taken_down);
  EXPECT_EQ(ok("tray.get_by_id", {{"id", "second"}}), nullptr);
}

// The path area in each platform's form, with the folders a platform would give.
TEST_F(Areas, PathsAreThePlatformsFolders) {
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", "appData"}}), "/home/u/.local/share/com.velnor.app");
  // The number 14 names the same directory as "appData"; pages may send either form.
  EXPECT_EQ(ok("path.resolve_directory", {{"directory", 14}}), "/home/u/.local/share/com.velnor.app");
  EXPECT_EQ(ok("path.resolve", {{"paths", {"x", "y"}}, {"directory", "home"}}), "/home/u/x/y");
  // Without a base directory the paths are resolved against the current one, which is /work here.
  EXPECT_EQ(ok("path.resolve", {{"paths", {"x"}}}), "/work/x");
  // Two different errors: "cache" is a known directory that this platform does not provide,
  // "nowhere" is not a directory name at all.
  EXPECT_EQ(error_of("path.resolve_directory", {{"directory", "cache"}}), "not set up here");
  EXPECT_EQ(error_of("path.resolve_directory", {{"directory", "nowhere"}}), "unknown base directory \"nowhere\"");
}

TEST(PathArea, WindowsArithmetic) {
  const b::Folders folders{[](p::BaseDirectory dir, std::string_view) -> velnor::Expected<std::string> {
                             if (dir == p::BaseDirectory::home) return std::string(R"(C:\Users\u)");
                             return velnor::fail("not set up here");
                           },
                           [] { return std::string(R"(C:\work)"); }};
  // The style is an argument, so the Windows rules are tested on every platform. The area is
  // called directly here, with neither bridge nor window.
  const auto area = b::path_area(folders, "com.velnor.app", p::Style::windows);
  static const auto page = *velnor::url::Url::parse(SERVICE_PAGE);
  // Builds the invocation by hand and calls the handler itself, so no grant is checked. A command
  // name that does not exist throws from at().
  auto run = [&](std::string_view command, const Json& args) {
    velnor::shell::Caller caller{"main", "main", page};
    velnor::shell::ServiceScope scope;
    velnor::shell::Invocation inv{args, caller, scope, velnor::shell::AppHandle(std::make_shared<NoLoop>())};
    return area.commands.at(std::string(command))(inv).settle();
  };
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  // What the rows pin down: ".." removes the step before it, but does not climb above a share; an
  // absolute path drops all that came before it, so "x" is gone once D:\y follows; the folder of
  // C:\a keeps its backslash, as C: alone means something else; the extension is what follows the
  // last dot of the last name; and C:a is relative to the drive's current folder, so it is not
  // absolute.
  const Case cases[] = {
      {"join", {{"paths", {"C:\\a", "b/c", ".."}}}, "C:\\a\\b"},
      {"join", {{"paths", {"a", "", "b"}}}, "a\\b"},
      {"normalize", {{"path", "C:/a//b/./c/.."}}, "C:\\a\\b"},
      {"normalize", {{"path", "\\\\server\\share\\..\\x"}}, "\\\\server\\share\\x"},
      {"resolve", {{"paths", {"x", "y"}}, {"directory", "home"}}, "C:\\Users\\u\\x\\y"},
      {"resolve", {{"paths", {"x", "D:\\y", "z"}}}, "D:\\y\\z"},
      {"resolve", {{"paths", {"x"}}}, "C:\\work\\x"},
      {"dirname", {{"path", "C:\\a\\b"}}, "C:\\a"},
      {"dirname", {{"path", "C:\\a"}}, "C:\\"},
      {"basename", {{"path", "C:\\a\\b.txt"}, {"ext", "txt"}}, "b"},
      {"basename", {{"path", "C:/a/b.txt/"}}, "b.txt"},
      {"extname", {{"path", "C:\\a.b\\c.tar.gz"}}, "gz"},
      {"is_absolute", {{"path", "C:\\a"}}, true},
      {"is_absolute", {{"path", "\\\\server\\share\\x"}}, true},
      {"is_absolute", {{"path", "C:a"}}, false},
      {"is_absolute", {{"path", "a\\b"}}, false},
  };
  for (const auto& c : cases) {
    auto answer = run(c.command, c.args);
    ASSERT_TRUE(answer) << c.command << " " << c.args << ": " << answer.error();
    EXPECT_EQ(*answer, c.expected) << c.command << " " << c.args;
  }
  // A single string is not taken for a list of one, and a number is not turned into a path.
  EXPECT_FALSE(run("join", {{"paths", "C:\\a"}}));
  EXPECT_FALSE(run("basename", {{"path", 3}}));
}

}  // namespace
