// Handles and positions as members of a command's argument struct (shell::decode): a handle is
// a whole number from 1, as the resource table gives them out; a position in a menu a whole
// number from 0. Both accept JavaScript numbers that went through arithmetic (1.0).
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "shell/args.hpp"
#include "shell/builtin/resource_table.hpp"

namespace velnor::shell::builtin {

struct Handle {
  ResourceId id = 0;
};

struct Position {
  std::size_t index = 0;
};

}  // namespace velnor::shell::builtin

namespace velnor::shell {

template <> Expected<builtin::Handle> arg(const Json&, std::string_view);
template <> Expected<std::optional<builtin::Handle>> arg(const Json&, std::string_view);
template <> Expected<builtin::Position> arg(const Json&, std::string_view);
template <> Expected<std::optional<builtin::Position>> arg(const Json&, std::string_view);

}  // namespace velnor::shell
