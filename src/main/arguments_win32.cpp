// The command line on Windows: `argv` is in the ANSI code page, which cannot hold every
// character; the wide command line can.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "base/wide_text.hpp"
#include "main/command_line.hpp"

namespace velnor {

std::vector<std::string> program_arguments(int, char**) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

}  // namespace velnor
