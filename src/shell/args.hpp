// Reading a command's arguments. A command decodes its JSON object once, into a small struct of
// its own, before it acts; a missing or wrongly typed member gets the same wording in every
// command area:
//   missing argument "url"
//   argument "url" must be a string
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"

namespace velnor::shell {

using Json = nlohmann::json;

std::string missing_argument(std::string_view key);
std::string wrong_argument(std::string_view key, std::string_view what);

// One member of the arguments. Absent and null both read as "not given": an error for a plain
// type, nullopt for an optional one. T is std::string, bool, double, std::vector<std::string>,
// std::optional of one of those, or Json (any value as sent; null when not given).
template <class T>
Expected<T> arg(const Json& args, std::string_view key);
template <> Expected<std::string> arg(const Json&, std::string_view);
template <> Expected<bool> arg(const Json&, std::string_view);
template <> Expected<double> arg(const Json&, std::string_view);
template <> Expected<std::vector<std::string>> arg(const Json&, std::string_view);
template <> Expected<std::optional<std::string>> arg(const Json&, std::string_view);
template <> Expected<std::optional<bool>> arg(const Json&, std::string_view);
template <> Expected<std::optional<double>> arg(const Json&, std::string_view);
template <> Expected<std::optional<std::vector<std::string>>> arg(const Json&, std::string_view);
template <> Expected<Json> arg(const Json&, std::string_view);

template <class Args, class T>
struct ArgField {
  std::string_view key;
  T Args::*member;
};
template <class Args, class T>
constexpr ArgField<Args, T> field(std::string_view key, T Args::*member) {
  return {key, member};
}

// Decodes the struct whose members `arg_fields(const Args*)` (found next to the struct) lists:
//   struct OpenArgs { std::string url; Json with; };
//   constexpr auto arg_fields(const OpenArgs*) {
//     return std::tuple{field("url", &OpenArgs::url), field("with", &OpenArgs::with)};
//   }
// Members are read in the order listed; the first bad one is the error.
template <class Args>
Expected<Args> decode(const Json& args) {
  Args out{};
  std::string error;
  auto read = [&](const auto& f) {
    if (!error.empty()) return;
    using T = std::remove_cvref_t<decltype(out.*(f.member))>;
    auto value = arg<T>(args, f.key);
    if (value)
      out.*(f.member) = std::move(*value);
    else
      error = value.error();
  };
  std::apply([&](const auto&... f) { (read(f), ...); }, arg_fields(static_cast<const Args*>(nullptr)));
  if (!error.empty()) return fail(std::move(error));
  return out;
}

}  // namespace velnor::shell
