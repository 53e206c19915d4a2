#include "shell/window_state.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "base/files.hpp"
#include "shell/zoom.hpp"

namespace velnor::shell {
namespace {

// Far beyond any screen; a larger number in the file is damage, not a window.
constexpr int MAX_EXTENT = 100000;
// A state file this large was not written by us.
constexpr std::uintmax_t MAX_FILE_BYTES = 4096;

Expected<int> read_int(const nlohmann::json& j, const char* key, int lowest) {
  auto it = j.find(key);
  if (it == j.end()) return fail(std::string("no \"") + key + "\"");
  if (!it->is_number_integer()) return fail(std::string("\"") + key + "\" is not a whole number");
  auto v = it->get<long long>();
  if (v < lowest || v > MAX_EXTENT) return fail(std::string("\"") + key + "\" is out of range");
  return static_cast<int>(v);
}

bool overlaps(const Rect& area, int x, int y, int width, int height) {
  return x < area.x + area.width && area.x < x + width && y < area.y + area.height && area.y < y + height;
}

}  // namespace

std::string serialize_window_state(const WindowState& state) {
  nlohmann::json j{{"width", state.width}, {"height", state.height}, {"maximized", state.maximized}};
  if (state.x && state.y) {
    j["x"] = *state.x;
    j["y"] = *state.y;
  }
  j["zoom"] = state.zoom;
  return j.dump(2) + "\n";
}

Expected<WindowState> parse_window_state(std::string_view text) {
  auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return fail("not JSON");
  if (!j.is_object()) return fail("not a JSON object");
  WindowState state;
  auto width = read_int(j, "width", 1);
  if (!width) return fail(width.error());
  auto height = read_int(j, "height", 1);
  if (!height) return fail(height.error());
  state.width = *width;
  state.height = *height;
  if (j.contains("x") || j.contains("y")) {
    auto x = read_int(j, "x", -MAX_EXTENT);
    if (!x) return fail(x.error());
    auto y = read_int(j, "y", -MAX_EXTENT);
    if (!y) return fail(y.error());
    state.x = *x;
    state.y = *y;
  }
  if (auto it = j.find("maximized"); it != j.end()) {
    if (!it->is_boolean()) return fail("\"maximized\" is not true or false");
    state.maximized = it->get<bool>();
  }
  if (auto it = j.find("zoom"); it != j.end()) {
    if (!it->is_number()) return fail("\"zoom\" is not a number");
    const double zoom = it->get<double>();
    // Within the zoom keys' reach: beyond it the page could be neither read nor zoomed back.
    if (!(zoom >= ZOOM_STEPS[0] && zoom <= ZOOM_STEPS[std::size(ZOOM_STEPS) - 1]))
      return fail("\"zoom\" is out of range");
    state.zoom = zoom;
  }
  return state;
}

WindowState fit_window_state(WindowState saved, std::span<const Rect> work_areas, int min_width, int min_height) {
  const Rect* home = work_areas.empty() ? nullptr : &work_areas.front();
  if (saved.x && saved.y && !work_areas.empty()) {
    // The monitor under the window's middle is its home; failing that, the first it touches.
    // A window that touches none would open out of sight: the window manager places it instead.
    const int x = *saved.x, y = *saved.y, w = saved.width, h = saved.height;
    auto under = [&](auto&& pred) { return std::find_if(work_areas.begin(), work_areas.end(), pred); };
    auto centre = under([&](const Rect& a) { return overlaps(a, x + w / 2, y + h / 2, 1, 1); });
    auto touched = under([&](const Rect& a) { return overlaps(a, x, y, w, h); });
    if (centre != work_areas.end()) {
      home = &*centre;
    } else if (touched != work_areas.end()) {
      home = &*touched;
    } else {
      saved.x.reset();
      saved.y.reset();
    }
  }
  const int max_width = home ? std::max(home->width, min_width) : MAX_EXTENT;
  const int max_height = home ? std::max(home->height, min_height) : MAX_EXTENT;
  saved.width = std::clamp(saved.width, min_width, max_width);
  saved.height = std::clamp(saved.height, min_height, max_height);
  return saved;
}

std::filesystem::path window_state_path(std::string_view app_id, std::string_view product_name) {
  const std::filesystem::path folder = app_state_folder(app_id, product_name);
  if (folder.empty()) return {};
  return folder / "window.json";
}

Expected<std::optional<WindowState>> load_window_state(const std::filesystem::path& path) {
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::optional<WindowState>();
  if (ec) return fail(ec.message());
  if (size > MAX_FILE_BYTES) return fail("larger than a window state can be");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return fail("cannot be read");
  auto state = parse_window_state(text.str());
  if (!state) return fail(state.error());
  return std::optional<WindowState>(*state);
}

Expected<void> save_window_state(const std::filesystem::path& path, const WindowState& state) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return fail(ec.message());
  return replace_file(path, serialize_window_state(state));
}

}  // namespace velnor::shell
