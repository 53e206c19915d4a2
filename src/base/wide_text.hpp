// Windows speaks UTF-16; the program's text is UTF-8. The two conversions, and the system's own
// words for an error code, in one place (Windows builds only).
#pragma once
#include <string>
#include <string_view>

namespace velnor {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// FormatMessage's text for a Win32 error code, without its line end; "error N" if it has none.
std::string system_error_text(unsigned long code);

}  // namespace velnor
