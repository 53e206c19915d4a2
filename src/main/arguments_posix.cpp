// The command line on POSIX: the bytes the program was given.
#include "main/command_line.hpp"

namespace velnor {

std::vector<std::string> program_arguments(int argc, char** argv) {
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

}  // namespace velnor
