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
  *os << (s.maximized ? " maximized" : "");
}

namespace {

namespace fs = std::filesystem;

WindowState state(int width, int height, std::optional<int> x = {}, std::optional<int> y = {}, bool maximized = false) {
  WindowState s;
  s.width = width;
  s.height = height;
  s.x = x;
  s.y = y;
  s.maximized = maximized;
  return s;
}

TEST(WindowStateTest, WhatIsWrittenReadsBack) {
  for (const WindowState& saved : {state(1200, 800, 40, -20, true), state(801, 601)}) {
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
  };
  for (const auto& c : cases) {
    auto read = parse_window_state(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.error) << c.text;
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
  EXPECT_FALSE(load_window_state(path));  // missing
  fs::create_directories(dir_);
  std::ofstream(path) << "{\"width\": 12";
  EXPECT_EQ(load_window_state(path).error(), "not JSON");
  std::ofstream(path) << std::string(10000, ' ');
  EXPECT_EQ(load_window_state(path).error(), "larger than a window state can be");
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
