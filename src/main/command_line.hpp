// What the program is asked on its command line. It takes no settings there: it answers
// `--help` and `--version` and starts its window otherwise, and refuses anything else, before
// it has touched a display.
#pragma once
#include <span>
#include <string>
#include <vector>

namespace velnor {

struct CommandLine {
  enum class Action { run, help, version, refuse };
  Action action = Action::run;
  std::vector<std::string> lines;  // what to print: on standard output, or (refuse) standard error
};

inline constexpr int USAGE_ERROR_STATUS = 2;

// `arguments` are those after the program's name. Options may be shortened while they stay
// unambiguous ("--vers"), as GNU programs allow.
CommandLine read_command_line(std::span<const std::string> arguments);

// The arguments after the program's name, as UTF-8 (on Windows from the wide command line, so
// that any argument reads as it was typed).
std::vector<std::string> program_arguments(int argc, char** argv);

}  // namespace velnor
