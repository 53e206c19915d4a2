// The webview area on Win32: the web views there are, where each sits in its window's client area
// and how large it is (physical pixels, as in the window area), and the developer tools.
#include <algorithm>

#include "shell/win32/builtin/builtin.hpp"

namespace velnor::shell::win32::builtin {

namespace {

using ViewFn = std::function<CommandResult(NativeView&)>;
AreaHandler on_view(ViewFn fn) {
  return [fn = std::move(fn)](State& s, const Invocation& inv) -> CommandResult {
    auto window = target_webview(s, inv);
    if (!window) return fail(window.error());
    return fn(*(*window)->view);
  };
}

}  // namespace

HostService webview_area(const StatePtr& state) {
  return make_area("webview", state,
                   {
                       {"list",
                        [](State& s, const Invocation&) -> CommandResult {
                          Json all = Json::array();
                          for (auto* w : s.windows.all()) {
                            if (w->view) all.push_back({{"label", w->label}, {"windowLabel", w->label}});
                          }
                          return all;
                        }},
                       {"position", on_view([](NativeView& view) -> CommandResult {
                          const RECT place = view.bounds();
                          return Json{{"x", place.left}, {"y", place.top}};
                        })},
                       {"size", on_view([](NativeView& view) -> CommandResult {
                          const RECT place = view.bounds();
                          return Json{{"width", std::max<LONG>(place.right - place.left, 0)},
                                      {"height", std::max<LONG>(place.bottom - place.top, 0)}};
                        })},
                       {"toggle_devtools", on_view([](NativeView& view) -> CommandResult {
                          auto open = view.toggle_devtools();
                          if (!open) return fail(open.error());
                          return Json(*open);
                        })},
                   });
}

}  // namespace velnor::shell::win32::builtin
