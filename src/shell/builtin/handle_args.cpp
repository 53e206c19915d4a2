#include "shell/builtin/handle_args.hpp"

#include <cstdint>

#include "shell/builtin/json_args.hpp"

namespace velnor::shell {

template <>
Expected<std::optional<builtin::Handle>> arg(const Json& args, std::string_view key) {
  auto id = builtin::optional_integer_arg(args, key, 1, UINT32_MAX);
  if (!id) return fail(id.error());
  if (!*id) return std::optional<builtin::Handle>{};
  return std::optional<builtin::Handle>{builtin::Handle{static_cast<builtin::ResourceId>(**id)}};
}

template <>
Expected<builtin::Handle> arg(const Json& args, std::string_view key) {
  auto handle = arg<std::optional<builtin::Handle>>(args, key);
  if (!handle) return fail(handle.error());
  if (!*handle) return fail(missing_argument(key));
  return **handle;
}

template <>
Expected<std::optional<builtin::Position>> arg(const Json& args, std::string_view key) {
  auto index = builtin::optional_integer_arg(args, key, 0, UINT32_MAX);
  if (!index) return fail(index.error());
  if (!*index) return std::optional<builtin::Position>{};
  return std::optional<builtin::Position>{builtin::Position{static_cast<std::size_t>(**index)}};
}

template <>
Expected<builtin::Position> arg(const Json& args, std::string_view key) {
  auto position = arg<std::optional<builtin::Position>>(args, key);
  if (!position) return fail(position.error());
  if (!*position) return fail(missing_argument(key));
  return **position;
}

}  // namespace velnor::shell
