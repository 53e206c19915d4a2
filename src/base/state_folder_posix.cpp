// The user's state folder as the XDG base-directory convention places it.
#include <cstdlib>

#include "base/files.hpp"

namespace velnor {

std::filesystem::path user_state_folder() {
  // A relative value is to be ignored, as the convention says.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') return state;
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home) / ".local" / "state";
  return {};
}

}  // namespace velnor
