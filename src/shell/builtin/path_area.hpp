// The path area: the desktop's well-known folders and path arithmetic on strings, in the
// platform's own path form. Which folder is which is the platform's answer; everything else is
// here. Nothing in this area creates, reads or lists a file.
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "shell/builtin/paths.hpp"
#include "shell/host_service.hpp"

namespace velnor::shell::builtin {

struct Folders {
  // A well-known folder; an app folder is the base one with `identifier` below it.
  std::function<Expected<std::string>(paths::BaseDirectory, std::string_view identifier)> base_directory;
  std::function<std::string()> current_directory;
};

HostService path_area(Folders folders, std::string identifier, paths::Style style = paths::NATIVE);

}  // namespace velnor::shell::builtin
