// The built-in command areas whose rules are the same on every platform: the commands, their
// arguments, answers and errors. Each reaches the platform only through the backend's
// AreaState (and, for images, the platform's decoder). The window and webview areas are all
// platform calls and live with each backend.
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

// A handle and kind as the page receives them: [rid, "kind"].
Expected<Json> handle_of(AreaState& state, const std::shared_ptr<Resource>& resource);
// Hands `payload` to the page handlers listening to `event` (in `target` only, if given).
void deliver_event(AreaState& state, std::string_view event, const Json& payload,
                   std::optional<std::string_view> target = std::nullopt);

HostService app_area(const AreaPtr& state);
// `page_script` is the event area's page side (it holds the page's handlers).
HostService event_area(const AreaPtr& state, std::string page_script);
HostService image_area(const AreaPtr& state, ImageDecoder decoder);
HostService menu_area(const AreaPtr& state);
HostService resources_area(const AreaPtr& state);
HostService tray_area(const AreaPtr& state);

}  // namespace velnor::shell::builtin
