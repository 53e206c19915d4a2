// The webview area: the web views there are, where each sits in its window's client area and how
// large it is (physical pixels, as in the window area), and the developer tools.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "shell/builtin/areas.hpp"

namespace velnor::shell::builtin {

HostService webview_area(const AreaPtr& state) {
  auto on_view = [](std::function<CommandResult(NativeWindow&)> fn) -> StateHandler<AreaState> {
    return [fn = std::move(fn)](AreaState& s, const Invocation& inv) -> CommandResult {
      auto window = target_webview(s, inv);
      if (!window) return fail(window.error());
      return fn(**window);
    };
  };
  return make_area<AreaState>(
      "webview", state,
      {
          {"list",
           [](AreaState& s, const Invocation&) -> CommandResult {
             Json all = Json::array();
             for (NativeWindow* w : s.windows.all()) {
               if (w->shell_view()) all.push_back({{"label", w->label}, {"windowLabel", w->label}});
             }
             return all;
           }},
          // Where the web view sits in its window's client area, and how large it is: a collapsed
          // one is empty, never of a negative size.
          {"position", on_view([](NativeWindow& w) -> CommandResult {
             const Rect place = w.webview_bounds();
             return Json{{"x", place.x}, {"y", place.y}};
           })},
          {"size", on_view([](NativeWindow& w) -> CommandResult {
             const Rect place = w.webview_bounds();
             return Json{{"width", std::max(place.width, 0)}, {"height", std::max(place.height, 0)}};
           })},
          {"toggle_devtools", on_view([](NativeWindow& w) -> CommandResult {
             auto open = w.toggle_devtools();
             if (!open) return fail(open.error());
             return Json(*open);
           })},
      });
}

}  // namespace velnor::shell::builtin
