// Reading the built-in areas' arguments member by member, in the wording of shell/args.hpp
// (which also reads the optional and list forms: arg<std::optional<std::string>> and so on),
// plus the forms only these areas take: whole numbers in a range, and bytes.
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

inline Expected<std::string> string_arg(const Json& args, std::string_view key) { return arg<std::string>(args, key); }
inline Expected<bool> bool_arg(const Json& args, std::string_view key) { return arg<bool>(args, key); }
inline Expected<double> number_arg(const Json& args, std::string_view key) { return arg<double>(args, key); }
// A whole number in [min, max].
Expected<std::int64_t> integer_arg(const Json& args, std::string_view key, std::int64_t min,
                                   std::int64_t max);
Expected<std::optional<std::int64_t>> optional_integer_arg(const Json& args, std::string_view key,
                                                           std::int64_t min, std::int64_t max);
inline Expected<std::vector<std::string>> string_list_arg(const Json& args, std::string_view key) {
  return arg<std::vector<std::string>>(args, key);
}
// Bytes as the page can send them: an array of integers 0..255, or a base64 string.
Expected<std::vector<std::uint8_t>> bytes_arg(const Json& args, std::string_view key);

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace velnor::shell::builtin
