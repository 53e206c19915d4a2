// Reading a command's arguments: the page sends one JSON object, and every field it names is
// checked for presence and type here, so a handler never acts on a value it did not expect.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"

namespace velnor::shell::builtin {

using Json = nlohmann::json;

Expected<std::string> string_arg(const Json& args, std::string_view key);
// Absent and null both read as "not given"; any other non-string is an error.
Expected<std::optional<std::string>> optional_string_arg(const Json& args, std::string_view key);
Expected<bool> bool_arg(const Json& args, std::string_view key);
Expected<std::optional<bool>> optional_bool_arg(const Json& args, std::string_view key);
Expected<double> number_arg(const Json& args, std::string_view key);
// A whole number in [min, max].
Expected<std::int64_t> integer_arg(const Json& args, std::string_view key, std::int64_t min,
                                   std::int64_t max);
Expected<std::optional<std::int64_t>> optional_integer_arg(const Json& args, std::string_view key,
                                                           std::int64_t min, std::int64_t max);
Expected<std::vector<std::string>> string_list_arg(const Json& args, std::string_view key);
// Bytes as the page can send them: an array of integers 0..255, or a base64 string.
Expected<std::vector<std::uint8_t>> bytes_arg(const Json& args, std::string_view key);

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace velnor::shell::builtin
