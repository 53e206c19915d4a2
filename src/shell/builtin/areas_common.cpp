// What the areas share: the one list of them, the window a call is about, handles as the page
// sees them, events into the pages, and the bounds an image passes before any decoder sees it.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/args.hpp"
#include "shell/builtin/areas.hpp"

namespace velnor::embedded {
extern const std::string_view EVENT_SCRIPT;
}

namespace velnor::shell::builtin {

std::vector<HostService> builtin_areas(const AreaPtr& state, AreaPlatform platform) {
  // A window that closed has no page left to hear its listeners.
  state->windows.on_removed([weak = std::weak_ptr<AreaState>(state)](std::string_view label) {
    if (auto s = weak.lock()) s->events.forget_webview(label);
  });
  state->path_style = platform.path_style;
  std::vector<HostService> areas;
  areas.push_back(app_area(state));
  areas.push_back(event_area(state, std::string(velnor::embedded::EVENT_SCRIPT)));
  areas.push_back(image_area(state, std::move(platform.decode_image)));
  areas.push_back(menu_area(state));
  areas.push_back(
      path_area(std::move(platform.folders), std::string(state->config.identity.identifier), platform.path_style));
  areas.push_back(resources_area(state));
  areas.push_back(tray_area(state));
  areas.push_back(webview_area(state));
  areas.push_back(window_area(state));
  return areas;
}

WebView* AreaState::webview(std::string_view label) const {
  NativeWindow* window = windows.find(label);
  return window ? window->shell_view() : nullptr;
}

Expected<NativeWindow*> AreaState::window(std::string_view label) const {
  if (NativeWindow* found = windows.find(label)) return found;
  return fail("no window labelled \"" + std::string(label) + "\"");
}

Expected<std::string> label_argument(const Invocation& inv, std::string_view fallback) {
  auto named = arg<std::optional<std::string>>(inv.args, "label");
  if (!named) return fail(named.error());
  return named->value_or(std::string(fallback));
}

Expected<NativeWindow*> target_window(AreaState& state, const Invocation& inv) {
  auto label = label_argument(inv, inv.caller.window_label);
  if (!label) return fail(label.error());
  return state.window(*label);
}

Expected<NativeWindow*> target_webview(AreaState& state, const Invocation& inv) {
  auto label = label_argument(inv, inv.caller.webview_label);
  if (!label) return fail(label.error());
  NativeWindow* window = state.windows.find(*label);
  if (!window || !window->shell_view()) return fail("no web view labelled \"" + *label + "\"");
  return window;
}

Point screen_point(const PointArgs& at) {
  // Far past any screen, and still a coordinate every platform's type holds.
  constexpr double LIMIT = 1 << 30;
  auto coordinate = [&](double value) {
    return std::isfinite(value) ? static_cast<int>(std::lround(std::clamp(value, -LIMIT, LIMIT))) : 0;
  };
  return {coordinate(at.x), coordinate(at.y)};
}

Expected<Json> handle_of(AreaState& state, const std::shared_ptr<Resource>& resource) {
  auto rid = state.resources.find_or_add(resource);
  if (!rid) return fail(rid.error());
  return Json::array({*rid, resource->kind()});
}

void deliver_event(AreaState& state, std::string_view event, const Json& payload,
                   std::optional<std::string_view> target) {
  deliver(
      state.events.listeners(event, target), event, payload,
      [&](std::string_view label) { return state.webview(label); }, state.config.frontend_location);
}

Expected<std::shared_ptr<Image>> decode_image(const std::vector<std::uint8_t>& bytes, const ImageDecoder& decoder) {
  if (bytes.empty()) return fail("no image data");
  if (bytes.size() > MAX_ENCODED_BYTES) return fail("image data is too large");
  auto info = sniff_image(bytes);
  if (!info) return fail(info.error());
  if (auto fits = check_image_size(info->width, info->height); !fits) return fail(fits.error());
  // The room is taken before the decoder allocates anything; a decode that fails gives it back.
  auto room = ImageRoom::take(info->width, info->height);
  if (!room) return fail(room.error());
  return decoder(bytes, *info, std::move(*room));
}

Expected<std::vector<std::uint8_t>> read_image_file(const std::string& path, paths::Style style) {
  if (paths::is_network_path(path)) return fail(paths::network_path_refused(path));
  if (!paths::is_fully_qualified(path, style)) return fail("the image path must be absolute");
  // The path is UTF-8 on every platform; a plain std::string would be read in the system's
  // code page on Windows.
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (error) return fail("cannot read " + path + ": " + error.message());
  if (!std::filesystem::is_regular_file(status)) return fail(path + " is not a regular file");
  const auto size = std::filesystem::file_size(file, error);
  if (error) return fail("cannot read " + path + ": " + error.message());
  if (size > MAX_ENCODED_BYTES) return fail(path + " is too large");
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot open " + path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return fail("cannot read " + path);
  return bytes;
}

}  // namespace velnor::shell::builtin
