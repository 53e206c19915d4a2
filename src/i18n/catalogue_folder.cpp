/*
 * Probes two folders relative to the program file for the English catalogue and returns the first
 * that holds it. The configured folder is returned unprobed, so the result may hold no catalogues.
 */
#include "i18n/catalogue_folder.hpp"

#include <string>
#include <system_error>

namespace velnor::i18n {

std::filesystem::path catalogue_folder(const std::filesystem::path& program, const std::filesystem::path& configured) {
  if (!program.empty()) {
    const std::filesystem::path folder = program.parent_path();
    for (const std::filesystem::path& candidate : {folder / "locale", folder.parent_path() / "share" / "locale"}) {
      // Given an error code, the probe counts an unreadable folder as not found instead of
      // throwing.
      std::error_code ec;
      if (std::filesystem::is_regular_file(candidate / "en" / "LC_MESSAGES" / (std::string(DOMAIN) + ".mo"), ec))
        return candidate;
    }
  }
  return configured;
}

}  // namespace velnor::i18n
