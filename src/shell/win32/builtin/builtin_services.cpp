// The web-view shell's own command areas on Win32, handed to the bridge beside the host services,
// and their state's life.
#include <utility>

#include "shell/win32/builtin/builtin.hpp"
#include "shell/win32/builtin/drawn_menus.hpp"

namespace velnor::shell::win32 {

BuiltinAreas builtin_services(builtin::WindowDirectory& windows, const config::AppConfig& config,
                              std::shared_ptr<desktop::Desktop> desktop) {
  auto state = std::make_shared<builtin::State>(windows, config);
  state->desktop = std::move(desktop);
  auto areas = builtin::builtin_areas(
      state, {builtin::decode_with_wic, builtin::known_folders(), shell::builtin::paths::Style::windows});
  return {std::move(areas), std::move(state)};
}

}  // namespace velnor::shell::win32

namespace velnor::shell::win32::builtin {

State::State(WindowDirectory& windows, const config::AppConfig& config) : AreaState(windows, config) {}

// The icons leave the shell before the window that owns them.
State::~State() {
  for (auto& [id, tray] : std::exchange(trays, {})) tray->remove();
  if (tray_window) DestroyWindow(tray_window);
}

}  // namespace velnor::shell::win32::builtin
