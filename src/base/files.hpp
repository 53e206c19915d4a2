// The program's own files: where the user's state lives, and writing a file whole or not at all.
// Each is a platform operation with a file of its own (<operation>_<platform>.cpp).
#pragma once
#include <filesystem>
#include <string_view>

#include "base/expected.hpp"

namespace velnor {

// The folder where this program keeps the user's state: on Linux <$XDG_STATE_HOME, else
// $HOME/.local/state>/<app id>; on Windows <the local application data folder>\<product name>.
// Empty when the system does not say where the user's home is.
std::filesystem::path app_state_folder(std::string_view app_id, std::string_view product_name);

// Writes `contents` to `path` whole or not at all: a temporary file beside it, flushed to disk,
// then put in its place in one step. A reader sees the old file or the new one, never a part;
// on failure the old file is untouched and no temporary file is left.
Expected<void> replace_file(const std::filesystem::path& path, std::string_view contents);

}  // namespace velnor
