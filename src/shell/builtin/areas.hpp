// The built-in command areas, the same on every platform: the commands, their arguments,
// answers and errors. Each reaches the platform only through the backend's AreaState and the
// windows it holds (NativeWindow), and what the platform hands in beside them (AreaPlatform).
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builtin/area_state.hpp"
#include "shell/builtin/image.hpp"
#include "shell/builtin/path_area.hpp"
#include "shell/builtin/tray_icon.hpp"
#include "shell/host_service.hpp"

namespace velnor::shell::builtin {

// Encoded images larger than this are refused before decoding.
inline constexpr std::size_t MAX_ENCODED_BYTES = std::size_t{64} * 1024 * 1024;

// Decodes `bytes`, whose header `info` has read and whose size was checked, into RGBA pixels in
// `room`. Runs on a worker thread: it touches nothing but its arguments.
using ImageDecoder = std::function<Expected<std::shared_ptr<Image>>(const std::vector<std::uint8_t>& bytes,
                                                                    const EncodedImageInfo& info, ImageRoom room)>;

// The whole of a decode: the bounds every platform applies (size of the data, the header's
// format and size, the room), then `decoder`.
Expected<std::shared_ptr<Image>> decode_image(const std::vector<std::uint8_t>& bytes, const ImageDecoder& decoder);
// The bytes of an image file: a fully qualified path (in the platform's form) of a regular file
// of at most MAX_ENCODED_BYTES.
Expected<std::vector<std::uint8_t>> read_image_file(const std::string& path, paths::Style style = paths::NATIVE);

// The window or web view a call names by its "label" argument, else `fallback` (the caller's own).
Expected<std::string> label_argument(const Invocation& inv, std::string_view fallback);
// The window a command acts on: the one named by the "label" argument, else the caller's.
Expected<NativeWindow*> target_window(AreaState& state, const Invocation& inv);
// The same for a web view: a window's one web view bears the window's label.
Expected<NativeWindow*> target_webview(AreaState& state, const Invocation& inv);
// A point the page sent, as a coordinate the platforms take: the page may send any number.
Point screen_point(const PointArgs& at);

// A handle and kind as the page receives them: [rid, "kind"].
Expected<Json> handle_of(AreaState& state, const std::shared_ptr<Resource>& resource);
// Hands `payload` to the page handlers listening to `event` (in `target` only, if given).
void deliver_event(AreaState& state, std::string_view event, const Json& payload,
                   std::optional<std::string_view> target = std::nullopt);

// The page's item `node`, chosen from a menu drawn for the window labelled `window_label` (a
// pop-up or tray menu names the window it is over): a predefined item does its own job there, a
// check item flips, and the pages hear of it (MENU_EVENT). True when the tree changed, so that
// the backend draws the menus again as soon as it can.
bool choose_menu_item(AreaState& state, MenuNode& node, std::string_view window_label);

HostService app_area(const AreaPtr& state);
// `page_script` is the event area's page side (it holds the page's handlers).
HostService event_area(const AreaPtr& state, std::string page_script);
HostService image_area(const AreaPtr& state, ImageDecoder decoder);
HostService menu_area(const AreaPtr& state);
HostService resources_area(const AreaPtr& state);
HostService tray_area(const AreaPtr& state);
HostService webview_area(const AreaPtr& state);
HostService window_area(const AreaPtr& state);

// What a platform hands the areas beside its state.
struct AreaPlatform {
  ImageDecoder decode_image;
  Folders folders;
  paths::Style path_style = paths::NATIVE;
};
// Every built-in area, handed to the bridge beside the host services: app, event, image, menu,
// path, resources, tray, webview and window.
std::vector<HostService> builtin_areas(const AreaPtr& state, AreaPlatform platform);

}  // namespace velnor::shell::builtin
