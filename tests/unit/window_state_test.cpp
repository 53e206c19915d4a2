#include "shell/window_state.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace velnor::shell {

void PrintTo(const WindowState& s, std::ostream* os) {
  *os << s.width << "x" << s.height << " at ";
  if (s.x && s.y) {
    *os << *s.x << "," << *s.y;
  } else {
    *os << "(unset)";
  }
  *os << (s.maximized ? " maximized" : "") << " zoom " << s.zoom;
}

namespace {

namespace fs = std::filesystem;

WindowState state(int width, int height, std::optional<int> x = {}, std::optional<int> y = {}, bool maximized = false,
                  double zoom = 1.0) {
  WindowState s;
  s.width = width;
  s.height = height;
  s.x = x;
  s.y = y;
  s.maximized = maximized;
  s.zoom = zoom;
  return s;
}

TEST(WindowStateTest, WhatIsWrittenReadsBack) {
  for (const WindowState& saved : {state(1200, 800, 40, -20, true), state(801, 601),
                                   state(900, 700, {}, {}, false, 1.1), state(900, 700, 0, 0, false, 0.3)}) {
    auto read = parse_window_state(serialize_window_state(saved));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, saved);
  }
}

TEST(WindowStateTest, AnythingElseIsAClearError) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "not JSON"},
      {"{\"width\": 1200, \"height\": 8", "not JSON"},  // cut short by a crash mid-write
      {"[1200, 800]", "not a JSON object"},
      {"{\"height\": 800}", "no \"width\""},
      {"{\"width\": \"1200\", \"height\": 800}", "\"width\" is not a whole number"},
      {"{\"width\": 1200.5, \"height\": 800}", "\"width\" is not a whole number"},
      {"{\"width\": 0, \"height\": 800}", "\"width\" is out of range"},
      {"{\"width\": 1200, \"height\": 99999999999}", "\"height\" is out of range"},
      {"{\"width\": 1200, \"height\": 800, \"x\": 10}", "no \"y\""},
      {"{\"width\": 1200, \"height\": 800, \"maximized\": 1}", "\"maximized\" is not true or false"},
      {"{\"width\": 1200, \"height\": 800, \"zoom\": \"1.5\"}", "\"zoom\" is not a number"},
      {"{\"width\": 1200, \"height\": 800, \"zoom\": null}", "\"zoom\" is not a number"},
      {"{\"width\": 1200, \"height\": 800, \"zoom\": 0}", "\"zoom\" is out of range"},
      {"{\"width\": 1200, \"height\": 800, \"zoom\": -1.5}", "\"zoom\" is out of range"},
      {"{\"width\": 1200, \"height\": 800, \"zoom\": 3.5}", "\"zoom\" is out of range"},
      {"{\"width\": 1200, \"height\": 800, \"zoom\": 1e400}", "not JSON"},
  };
  for (const auto& c : cases) {
    auto read = parse_window_state(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
  }
}

// The page's zoom, in the files this program writes now and wrote before it kept the zoom.
TEST(WindowStateTest, TheZoomReadsFromEveryFileAStateIsIn) {
  const struct {
    const char* text;
    double zoom;
  } cases[] = {
      {"{\"width\": 1200, \"height\": 800, \"maximized\": false}", 1.0},  // before the zoom was kept
      {"{\"width\": 1200, \"height\": 800, \"zoom\": 1.25}", 1.25},
      {"{\"width\": 1200, \"height\": 800, \"zoom\": 2}", 2.0},    // a whole number is a level too
      {"{\"width\": 1200, \"height\": 800, \"zoom\": 0.3}", 0.3},  // the ends of the zoom keys' steps
      {"{\"width\": 1200, \"height\": 800, \"zoom\": 3.0}", 3.0},
      {"{\"width\": 1200, \"height\": 800, \"zoom\": 1.33}", 1.33},  // between steps: the keys move on from it
  };
  for (const auto& c : cases) {
    auto read = parse_window_state(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_DOUBLE_EQ(read->zoom, c.zoom) << c.text;
    EXPECT_EQ(read->width, 1200) << c.text;
  }
}

TEST(WindowStateTest, FitsTheMonitorsThereAreNow) {
  // Two monitors side by side; the work areas leave out a 32-pixel panel at the top of each.
  const Rect monitors[] = {{0, 32, 1920, 1048}, {1920, 32, 1280, 992}};
  const struct {
    const char* what;
    WindowState saved, expected;
  } cases[] = {
      {"kept as it was", state(1200, 800, 100, 100, false), state(1200, 800, 100, 100, false)},
      {"raised to the minimum", state(300, 200, 100, 100, false), state(800, 600, 100, 100, false)},
      {"cut to its own monitor's work area", state(3000, 1500, 2000, 100, true), state(1280, 992, 2000, 100, true)},
      {"on the second monitor by its middle", state(1500, 900, 1500, 100, false), state(1280, 900, 1500, 100, false)},
      {"partly off screen keeps its place", state(1200, 800, -600, 500, false), state(1200, 800, -600, 500, false)},
      {"off every monitor loses its place", state(1200, 800, 5000, 5000, false), state(1200, 800, {}, {}, false)},
      {"no position: the first monitor bounds it", state(2500, 1200, {}, {}, false), state(1920, 1048, {}, {}, false)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_window_state(c.saved, monitors, 800, 600), c.expected) << c.what;
  }
  // A monitor smaller than the minimum still gets the minimum; no monitor known: size only.
  const Rect tiny[] = {{0, 0, 640, 480}};
  EXPECT_EQ(fit_window_state(state(1200, 800), tiny, 800, 600), state(800, 600));
  EXPECT_EQ(fit_window_state(state(1200, 800, 5, 5), {}, 800, 600), state(1200, 800, 5, 5));
}

class WindowStateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("velnor-window-state-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(WindowStateFileTest, SavedWholeAndReadBackLeavingNothingBeside) {
  const fs::path path = dir_ / "com.velnor.app" / "window.json";
  ASSERT_TRUE(save_window_state(path, state(1000, 700, 10, 20)));  // the folder is made on the way
  const WindowState second = state(1400, 900, {}, {}, true);
  ASSERT_TRUE(save_window_state(path, second));
  auto read = load_window_state(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, second);
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(WindowStateFileTest, ABadFileIsAnErrorAndTheNextSaveReplacesIt) {
  const fs::path path = dir_ / "window.json";
  // No file yet (the first start) is no error, only no state.
  auto missing = load_window_state(path);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_FALSE(*missing);
  EXPECT_TRUE(load_window_state(dir_ / "no folder" / "window.json") && !*load_window_state(dir_ / "x" / "y.json"));
  fs::create_directories(dir_);
  std::ofstream(path) << "{\"width\": 12";
  EXPECT_EQ(load_window_state(path).error(), "not JSON");
  std::ofstream(path) << std::string(10000, ' ');
  EXPECT_EQ(load_window_state(path).error(), "larger than a window state can be");
  std::ofstream(path, std::ios::trunc);  // emptied
  EXPECT_EQ(load_window_state(path).error(), "not JSON");
  ASSERT_TRUE(save_window_state(path, state(900, 650)));
  EXPECT_EQ(*load_window_state(path), state(900, 650));
}

TEST_F(WindowStateFileTest, AFolderThatCannotBeMadeOrWrittenIsAnErrorThatLosesNothing) {
  fs::create_directories(dir_);
  std::ofstream(dir_ / "file") << "not a folder";
  auto saved = save_window_state(dir_ / "file" / "window.json", state(1000, 700));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Not a directory");
  // Where a folder stands in the state file's place, the rename fails and no temporary is left.
  fs::create_directories(dir_ / "window.json" / "inside");
  saved = save_window_state(dir_ / "window.json", state(1000, 700));
  ASSERT_FALSE(saved);
#ifdef _WIN32
  // Windows refuses to move a file over a folder as access denied, in its own words.
  wchar_t text[256] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED, 0, text, 256,
                 nullptr);
  std::string denied = fs::path(text).string();
  while (!denied.empty() && (denied.back() == '\n' || denied.back() == '\r' || denied.back() == ' ')) denied.pop_back();
  EXPECT_EQ(saved.error(), denied);
#else
  EXPECT_EQ(saved.error(), "Is a directory");
#endif
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

#ifdef _WIN32
// On Windows the state lives in the user's local (not roaming) application data, under the
// product's name: <drive>:\Users\<user>\AppData\Local\Velnor\window.json.
TEST(WindowStatePathTest, InTheLocalApplicationData) {
  const std::wstring path = window_state_path("com.velnor.app", "Velnor").wstring();
  ASSERT_GE(path.size(), 3u);
  EXPECT_EQ(path.substr(1, 2), L":\\") << fs::path(path).string();
  EXPECT_TRUE(path.ends_with(L"\\AppData\\Local\\Velnor\\window.json")) << fs::path(path).string();
}
#else
TEST(WindowStatePathTest, UnderTheUsersStateFolder) {
  const struct {
    const char *state, *home, *expected;
  } cases[] = {
      {"/s", "/h", "/s/com.velnor.app/window.json"},
      {nullptr, "/h", "/h/.local/state/com.velnor.app/window.json"},
      {"relative", "/h", "/h/.local/state/com.velnor.app/window.json"},
      {nullptr, nullptr, ""},
  };
  auto set = [](const char* name, const char* value) { value ? ::setenv(name, value, 1) : ::unsetenv(name); };
  const char* state_home = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  const std::string saved_state = state_home ? state_home : "", saved_home = home ? home : "";
  for (const auto& c : cases) {
    set("XDG_STATE_HOME", c.state);
    set("HOME", c.home);
    EXPECT_EQ(window_state_path("com.velnor.app", "Velnor"), fs::path(c.expected));
  }
  set("XDG_STATE_HOME", state_home ? saved_state.c_str() : nullptr);
  set("HOME", home ? saved_home.c_str() : nullptr);
}
#endif

}  // namespace
}  // namespace velnor::shell
