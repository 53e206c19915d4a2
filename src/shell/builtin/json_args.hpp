// The argument forms only the built-in areas take, read by shell/args.hpp's decode<Args> in its
// one wording: whole numbers in a range, handles, menu positions and bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "shell/args.hpp"
#include "shell/builtin/resource_table.hpp"

namespace velnor::shell::builtin {

using Json = nlohmann::json;

using shell::arg;

// A whole number from Min to Max. A JavaScript number that went through arithmetic arrives as
// 7.0; a whole one is accepted.
template <std::int64_t Min, std::int64_t Max>
struct Whole {
  static_assert(Min <= Max);
  std::int64_t value = Min;
};
// A handle the page holds (resources.close, image.size, menus, trays): a whole number from 1, as
// the resource table gives them out.
struct Handle {
  ResourceId id = 0;
};
// A place in a menu: a whole number from 0.
struct Position {
  std::size_t index = 0;
};
// An id that survives a round trip through a JavaScript number.
using ScriptId = Whole<0, (std::int64_t{1} << 53) - 1>;

// Bytes as the page can send them: an array of integers 0..255, or a base64 string.
struct Bytes {
  std::vector<std::uint8_t> value;
};

Expected<std::optional<std::int64_t>> read_whole(const Json* value, std::string_view key, std::int64_t min,
                                                 std::int64_t max);
template <std::int64_t Min, std::int64_t Max>
Expected<std::optional<Whole<Min, Max>>> read_arg(const Json* value, std::string_view key,
                                                  shell::ArgForm<Whole<Min, Max>>) {
  auto n = read_whole(value, key, Min, Max);
  if (!n) return fail(n.error());
  if (!*n) return std::optional<Whole<Min, Max>>{};
  return std::optional<Whole<Min, Max>>{Whole<Min, Max>{**n}};
}
Expected<std::optional<Bytes>> read_arg(const Json* value, std::string_view key, shell::ArgForm<Bytes>);
Expected<std::optional<Handle>> read_arg(const Json* value, std::string_view key, shell::ArgForm<Handle>);
Expected<std::optional<Position>> read_arg(const Json* value, std::string_view key, shell::ArgForm<Position>);

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace velnor::shell::builtin
