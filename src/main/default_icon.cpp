// The default window icon: the 16x16 image of the application's icon set (icons/16x16.rgba, the
// same pixels as the .ico's 16x16 image), compiled into the program.
#include "main/default_icon.hpp"

#include <cstdint>
#include <string_view>

namespace velnor::embedded {
extern const std::string_view DEFAULT_ICON_RGBA;
extern const std::string_view ICON_32_PNG, ICON_48_PNG, ICON_64_PNG, ICON_128_PNG, ICON_256_PNG;
}  // namespace velnor::embedded

namespace velnor {

shell::Icon default_window_icon() {
  constexpr int SIDE = 16;
  const std::string_view bytes = embedded::DEFAULT_ICON_RGBA;
  // The window system reads width * height * 4 bytes; a wrongly sized file gives no icon rather
  // than a read past its end.
  if (bytes.size() != static_cast<std::size_t>(SIDE) * SIDE * 4) return {};
  return {{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, SIDE, SIDE};
}

std::vector<std::string_view> larger_window_icons() {
  using namespace embedded;
  return {ICON_32_PNG, ICON_48_PNG, ICON_64_PNG, ICON_128_PNG, ICON_256_PNG};
}

}  // namespace velnor
