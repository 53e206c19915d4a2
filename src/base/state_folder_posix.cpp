// The user's state folder as the XDG base-directory convention places it.
#include <cstdlib>
#include <string>

#include "base/files.hpp"

namespace velnor {

std::filesystem::path app_state_folder(std::string_view app_id, std::string_view) {
  // A relative value is to be ignored, as the convention says.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
    return std::filesystem::path(state) / std::string(app_id);
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".local" / "state" / std::string(app_id);
  return {};
}

}  // namespace velnor
