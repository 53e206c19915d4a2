// The default window icon: the 16x16 image of the application's icon set, compiled in.
#pragma once
#include "shell/application.hpp"

#include <string_view>
#include <vector>

namespace velnor {
shell::Icon default_window_icon();
// The icon's PNG files from 32 to 256 pixels, smallest first.
std::vector<std::string_view> larger_window_icons();
}  // namespace velnor
