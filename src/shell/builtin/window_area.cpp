// The window area: the windows there are, their geometry, state flags, title and theme, the
// monitors and the pointer, in physical pixels with the scale factor reported on its own; and the
// one action, toggling maximised, which a double click on a page-drawn title bar asks for.
#include <nlohmann/json.hpp>

#include "shell/builtin/areas.hpp"

namespace velnor::shell::builtin {

namespace {

// A brace list of pairs whose first items are strings becomes a JSON object, so point(3, 4) is
// {"x": 3, "y": 4} and not an array of arrays.
Json point(int x, int y) { return {{"x", x}, {"y", y}}; }
Json point(const Point& p) { return point(p.x, p.y); }
Json size(const Rect& r) { return {{"width", r.width}, {"height", r.height}}; }

// A monitor without a name still has the "name" key, holding null, so the page finds the same five
// keys on each monitor.
Json monitor_json(const Monitor& monitor) {
  return {
      {"name", monitor.name ? Json(*monitor.name) : Json(nullptr)},
      {"position", point(monitor.bounds.x, monitor.bounds.y)},
      {"size", size(monitor.bounds)},
      {"scaleFactor", monitor.scale_factor},
      {"workArea", {{"position", point(monitor.work_area.x, monitor.work_area.y)}, {"size", size(monitor.work_area)}}},
  };
}

// The monitor `which` names, null where it names none.
Json monitor_json(const Displays& displays, std::optional<std::size_t> which) {
  // `which` is an index into `monitors`: with two of them, 2 or an empty value gives JSON null,
  // and the command succeeds with null instead of failing.
  if (!which || *which >= displays.monitors.size()) return nullptr;
  return monitor_json(displays.monitors[*which]);
}

// The right and bottom edges are outside, so monitors that touch do not both claim a point: with
// two of width 1920 side by side from 0, x = 1919.5 is on the first and x = 1920 on the second.
// The sum is made in double because in int it could overflow.
bool contains(const Rect& r, double x, double y) {
  return x >= r.x && x < static_cast<double>(r.x) + r.width && y >= r.y && y < static_cast<double>(r.y) + r.height;
}

// What a window was made with, where the platform cannot be asked afterwards; a window the
// configuration does not describe has the platform's default, both buttons.
bool configured(const config::AppConfig& config, std::string_view label, bool config::WindowConfig::*setting) {
  // `setting` points to the member to read, so one function serves both minimizable and
  // maximizable.
  return label == config.window.label ? config.window.*setting : true;
}

// A window that cannot be resized cannot be maximised either.
bool maximizable(const AreaState& s, NativeWindow& w, const WindowFlags& flags) {
  // What the window reports comes before the configuration: for a resizable window, no reported
  // value and a configured false give false, while a reported true wins over that false.
  return flags.resizable &&
         flags.maximizable.value_or(configured(s.config, w.label, &config::WindowConfig::maximizable));
}

using WindowFn = std::function<CommandResult(AreaState&, NativeWindow&, const Invocation&)>;
// Wraps `fn` so that it runs with its window already found: an error from target_window becomes
// the command's failure and `fn` is not called. The handler outlives this call, so `fn` is moved
// into it.
StateHandler<AreaState> on_window(WindowFn fn) {
  return [fn = std::move(fn)](AreaState& s, const Invocation& inv) -> CommandResult {
    auto window = target_window(s, inv);
    if (!window) return fail(window.error());
    return fn(s, **window, inv);
  };
}

// The flags are read anew on each call, so the answer is the window's state at that moment.
StateHandler<AreaState> flag(std::function<bool(const AreaState&, NativeWindow&, const WindowFlags&)> fn) {
  return on_window([fn = std::move(fn)](AreaState& s, NativeWindow& w, const Invocation&) -> CommandResult {
    return Json(fn(s, w, w.flags()));
  });
}

// Turns a window query into a command's result: an error passes through as a failure, and `shape`
// is called on success alone. It runs before this returns, so it may capture the caller's locals
// by reference.
template <class T, class Shape>
CommandResult answer(const Expected<T>& value, Shape shape) {
  if (!value) return fail(value.error());
  return shape(*value);
}

}  // namespace

HostService window_area(const AreaPtr& state) {
  using F = const WindowFlags&;
  using S = const AreaState&;
  return make_area<AreaState>(
      "window", state,
      {
          {"list",
           [](AreaState& s, const Invocation&) -> CommandResult {
             // Made an array from the start, so that no windows gives [] and not null.
             Json labels = Json::array();
             for (NativeWindow* w : s.windows.all()) labels.push_back(w->label);
             return labels;
           }},
          {"scale_factor", on_window([](AreaState&, NativeWindow& w, const Invocation&) {
             return answer(w.geometry(), [](const Geometry& g) { return Json(g.scale_factor); });
           })},
          // The client area's top-left corner on the screen, and its size.
          {"inner_position", on_window([](AreaState&, NativeWindow& w, const Invocation&) {
             return answer(w.geometry(), [](const Geometry& g) { return point(g.client.x, g.client.y); });
           })},
          {"inner_size", on_window([](AreaState&, NativeWindow& w, const Invocation&) {
             return answer(w.geometry(), [](const Geometry& g) { return size(g.client); });
           })},
          // The frame's, the window manager's decorations included.
          {"outer_position", on_window([](AreaState&, NativeWindow& w, const Invocation&) {
             return answer(w.geometry(), [](const Geometry& g) { return point(g.frame.x, g.frame.y); });
           })},
          {"outer_size", on_window([](AreaState&, NativeWindow& w, const Invocation&) {
             return answer(w.geometry(), [](const Geometry& g) { return size(g.frame); });
           })},
          {"is_fullscreen", flag([](S, NativeWindow&, F f) { return f.fullscreen; })},
          {"is_minimized", flag([](S, NativeWindow&, F f) { return f.minimized; })},
          {"is_maximized", flag([](S, NativeWindow&, F f) { return f.maximized; })},
          {"is_focused", flag([](S, NativeWindow&, F f) { return f.focused; })},
          {"is_decorated", flag([](S, NativeWindow&, F f) { return f.decorated; })},
          {"is_resizable", flag([](S, NativeWindow&, F f) { return f.resizable; })},
          {"is_maximizable", flag(maximizable)},
          {"is_minimizable", flag([](S s, NativeWindow& w, F f) {
             // Unlike maximizable, this does not depend on the window being resizable.
             return f.minimizable.value_or(configured(s.config, w.label, &config::WindowConfig::minimizable));
           })},
          {"is_closable", flag([](S, NativeWindow&, F f) { return f.closable; })},
          {"is_visible", flag([](S, NativeWindow&, F f) { return f.visible; })},
          {"is_enabled", flag([](S, NativeWindow&, F f) { return f.enabled; })},
          {"is_always_on_top", flag([](S, NativeWindow&, F f) { return f.always_on_top; })},
          {"title", on_window([](AreaState&, NativeWindow& w, const Invocation&) {
             return answer(w.title(), [](const std::string& title) { return Json(title); });
           })},
          {"theme", on_window([](AreaState&, NativeWindow& w, const Invocation&) -> CommandResult {
             return Json(w.theme() == Theme::dark ? "dark" : "light");
           })},
          {"current_monitor", on_window([](AreaState&, NativeWindow& w, const Invocation&) {
             return answer(w.displays(), [](const Displays& d) { return monitor_json(d, d.current); });
           })},
          {"primary_monitor", on_window([](AreaState&, NativeWindow& w, const Invocation&) {
             return answer(w.displays(), [](const Displays& d) { return monitor_json(d, d.primary); });
           })},
          // The point is in physical pixels on the screen; where no monitor is, there is none.
          {"monitor_from_point", on_window([](AreaState&, NativeWindow& w, const Invocation& inv) -> CommandResult {
             auto at = decode<PointArgs>(inv.args);
             if (!at) return fail(at.error());
             return answer(w.displays(), [&](const Displays& d) -> Json {
               // The first match wins, so where monitors overlap, their order in the list decides.
               // The full bounds are tested, not the work area, so a point over a taskbar still
               // finds its monitor.
               for (const Monitor& m : d.monitors) {
                 if (contains(m.bounds, at->x, at->y)) return monitor_json(m);
               }
               return nullptr;
             });
           })},
          {"available_monitors", on_window([](AreaState&, NativeWindow& w, const Invocation&) {
             return answer(w.displays(), [](const Displays& d) {
               Json all = Json::array();
               for (const Monitor& m : d.monitors) all.push_back(monitor_json(m));
               return all;
             });
           })},
          {"cursor_position", on_window([](AreaState&, NativeWindow& w, const Invocation&) {
             return answer(w.cursor_position(), [](const Point& at) { return point(at); });
           })},
          // A window that cannot maximise stays as it is, as its title bar would.
          {"title_bar_toggle_maximize",
           on_window([](AreaState& s, NativeWindow& w, const Invocation&) -> CommandResult {
             // The same test as is_maximizable, so what the page is told and what it can do agree.
             // The answer is null whether or not the window was asked to change.
             if (maximizable(s, w, w.flags())) w.perform(Predefined::maximize);
             return Json(nullptr);
           })},
      });
}

// Items that are not edits, such as Predefined::maximize, give an empty value. Because of the
// default case the compiler will not point out a missing item: a new editing command needs its own
// case here, or it counts as no edit.
std::optional<EditCommand> edit_command_of(Predefined item) {
  switch (item) {
    case Predefined::copy: return EditCommand::copy;
    case Predefined::cut: return EditCommand::cut;
    case Predefined::paste: return EditCommand::paste;
    case Predefined::select_all: return EditCommand::select_all;
    case Predefined::undo: return EditCommand::undo;
    case Predefined::redo: return EditCommand::redo;
    default: return std::nullopt;
  }
}

}  // namespace velnor::shell::builtin
