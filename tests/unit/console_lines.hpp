// The program's console lines as a test reads them back: each ends as the platform's text does.
#pragma once
#include <string>
#include <string_view>

namespace velnor::testing_lines {

#ifdef _WIN32
inline constexpr std::string_view LINE_END = "\r\n";
#else
inline constexpr std::string_view LINE_END = "\n";
#endif

inline std::string line(std::string_view text) { return std::string(text).append(LINE_END); }

}  // namespace velnor::testing_lines
