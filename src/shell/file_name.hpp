// A file name a page suggests for a download is only a suggestion: what reaches the save dialog
// is one plain name in the chosen folder, never a path, a hidden file or a control character.
#pragma once
#include <string>
#include <string_view>

namespace velnor::shell {

// `suggested` is UTF-8 from the page or the server. Path separators become "_", control
// characters (C0, DEL, C1) and invalid UTF-8 bytes are dropped, leading dots and spaces and
// trailing dots and spaces are removed, and the name is cut to at most 255 bytes on a character
// boundary keeping its extension. An empty result becomes `fallback`.
std::string sanitize_file_name(std::string_view suggested, std::string_view fallback = "download");

}  // namespace velnor::shell
