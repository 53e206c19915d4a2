// What the built-in areas ask of a window, in neutral values: a backend implements it with its
// own calls for each window it shows, and the window and webview areas (and the menus'
// predefined items) are written once over it, as the path area is over its folders.
//
// Positions and sizes are physical pixels, the units of the page's CSS pixels times
// devicePixelRatio at zoom 1; positions are on the screen unless said otherwise.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "shell/about.hpp"
#include "shell/builtin/menu_model.hpp"
#include "shell/engine.hpp"
#include "shell/webview.hpp"
#include "shell/window_state.hpp"

namespace velnor::shell::builtin {

using About = shell::About;

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Monitor {
  std::optional<std::string> name;  // where the platform names its monitors
  Rect bounds;
  Rect work_area;  // what the desktop's panels and task bars leave of it
  // Physical pixels per logical one. A fraction where the platform has them: Windows scales each
  // monitor by its DPI over 96 (120 DPI is 1.25); GTK's factors are whole numbers.
  double scale_factor = 1;
  bool operator==(const Monitor&) const = default;
};

// Where a window is on the screen.
struct Geometry {
  Rect client;  // its client area
  Rect frame;   // its frame, the window manager's decorations included
  // Physical pixels per logical one: a double, as Windows' per-monitor scale is a fraction.
  double scale_factor = 1;
};

// The monitors there are, and which of them the window is on and which is the primary one, where
// the platform says.
struct Displays {
  std::vector<Monitor> monitors;
  std::optional<std::size_t> current;
  std::optional<std::size_t> primary;
};

enum class Theme { light, dark };

// A window's state as the platform tells it now.
struct WindowFlags {
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  // Whether it has a maximise and a minimise button. None where the platform cannot be asked
  // afterwards (GTK): the window is then as it was made.
  std::optional<bool> maximizable;
  std::optional<bool> minimizable;
  bool closable = true;
  bool visible = true;
  bool enabled = true;
  bool always_on_top = false;
};

class NativeWindow {
 public:
  NativeWindow() = default;
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;
  virtual ~NativeWindow() = default;

  std::string label;  // the window's, and its one web view's

  // The shell's web view in this window; null while it has none (or none that can be used yet).
  virtual WebView* shell_view() = 0;

  virtual Expected<Geometry> geometry() = 0;
  virtual WindowFlags flags() = 0;
  virtual Expected<std::string> title() = 0;
  virtual Theme theme() = 0;
  virtual Expected<Displays> displays() = 0;
  virtual Expected<Point> cursor_position() = 0;

  // The web view's place in the client area. A collapsed one may come with a negative size.
  virtual Rect webview_bounds() = 0;
  // Opens the developer tools, or closes them when open; says whether they are open now.
  virtual Expected<bool> toggle_devtools() = 0;

  // What a predefined menu item does to this window or its web view: copy, cut, paste,
  // select_all, undo and redo there; minimize; maximize (or restore); fullscreen (or back);
  // close_window, as the user's close would, once what chose it has finished. The title bar's
  // double click is maximize too. Other items are not the window's.
  virtual void perform(Predefined item) = 0;
  // The program's About window (the same the window's key shows).
  virtual void show_about(const About& about) = 0;
  // Whether a menu bar has a place in it.
  virtual bool holds_menu_bar() { return true; }
};

// The engine's editing command a predefined menu item stands for, if it is one.
std::optional<EditCommand> edit_command_of(Predefined item);

// A backend's own window behind the interface: every window in its directory is one of its own.
template <class Native>
Native& native_of(NativeWindow& window) {
  return static_cast<Native&>(window);
}

}  // namespace velnor::shell::builtin
