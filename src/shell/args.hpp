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

// How one form of argument is read: from the member's value (nullptr when absent or null) to
// the value, nullopt for "not given", or the error in the wording above. The forms every area
// takes are declared here; a form of an area's own (a number in a range, bytes, a name from a
// fixed set) is a small type with a read_arg beside it, which argument-dependent lookup finds.
template <class T>
using ArgForm = std::type_identity<T>;
Expected<std::optional<std::string>> read_arg(const Json* value, std::string_view key, ArgForm<std::string>);
Expected<std::optional<bool>> read_arg(const Json* value, std::string_view key, ArgForm<bool>);
Expected<std::optional<double>> read_arg(const Json* value, std::string_view key, ArgForm<double>);
Expected<std::optional<std::vector<std::string>>> read_arg(const Json* value, std::string_view key,
                                                           ArgForm<std::vector<std::string>>);

// The member `key` of `args`, or nullptr when it is absent or null (or `args` is no object).
const Json* given_arg(const Json& args, std::string_view key);

template <class T>
inline constexpr bool IS_OPTIONAL_ARG = false;
template <class T>
inline constexpr bool IS_OPTIONAL_ARG<std::optional<T>> = true;

// One member of the arguments. Absent and null both read as "not given": an error for a plain
// form, nullopt for an optional one. T is one of the forms above or std::optional of one, or
// Json (any value as sent; null when not given).
template <class T>
Expected<T> arg(const Json& args, std::string_view key) {
  const Json* value = given_arg(args, key);
  if constexpr (std::is_same_v<T, Json>) {
    return value ? *value : Json(nullptr);
  } else if constexpr (IS_OPTIONAL_ARG<T>) {
    return read_arg(value, key, ArgForm<typename T::value_type>{});
  } else {
    auto read = read_arg(value, key, ArgForm<T>{});
    if (!read) return fail(read.error());
    if (!*read) return fail(missing_argument(key));
    return std::move(**read);
  }
}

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
