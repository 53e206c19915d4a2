// The argument forms only the built-in areas take, read by shell/args.hpp's decode<Args> in its
// one wording: whole numbers in a range, and bytes. Also the member-by-member helpers that the
// areas not yet decoding into a struct of their own still call.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "shell/args.hpp"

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
// A handle the page holds (resources.close, image.size...).
using Handle = Whole<1, UINT32_MAX>;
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

inline Expected<std::string> string_arg(const Json& args, std::string_view key) { return arg<std::string>(args, key); }
inline Expected<bool> bool_arg(const Json& args, std::string_view key) { return arg<bool>(args, key); }
inline Expected<double> number_arg(const Json& args, std::string_view key) { return arg<double>(args, key); }
// A whole number in [min, max].
Expected<std::int64_t> integer_arg(const Json& args, std::string_view key, std::int64_t min,
                                   std::int64_t max);
Expected<std::optional<std::int64_t>> optional_integer_arg(const Json& args, std::string_view key,
                                                           std::int64_t min, std::int64_t max);

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace velnor::shell::builtin
