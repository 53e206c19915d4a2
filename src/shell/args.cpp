#include "shell/args.hpp"

#include <cmath>

namespace velnor::shell {

std::string missing_argument(std::string_view key) { return "missing argument \"" + std::string(key) + "\""; }

std::string wrong_argument(std::string_view key, std::string_view what) {
  return "argument \"" + std::string(key) + "\" must be " + std::string(what);
}

namespace {

const Json* given(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

// The optional form of each type; the plain form refuses what this leaves empty.
template <class T>
Expected<std::optional<T>> optional_value(const Json* v, std::string_view key);

template <>
Expected<std::optional<std::string>> optional_value(const Json* v, std::string_view key) {
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return fail(wrong_argument(key, "a string"));
  return std::optional<std::string>{v->get<std::string>()};
}

template <>
Expected<std::optional<bool>> optional_value(const Json* v, std::string_view key) {
  if (!v) return std::optional<bool>{};
  if (!v->is_boolean()) return fail(wrong_argument(key, "true or false"));
  return std::optional<bool>{v->get<bool>()};
}

template <>
Expected<std::optional<double>> optional_value(const Json* v, std::string_view key) {
  if (!v) return std::optional<double>{};
  if (!v->is_number()) return fail(wrong_argument(key, "a number"));
  const double d = v->get<double>();
  if (!std::isfinite(d)) return fail(wrong_argument(key, "a finite number"));
  return std::optional<double>{d};
}

template <>
Expected<std::optional<std::vector<std::string>>> optional_value(const Json* v, std::string_view key) {
  if (!v) return std::optional<std::vector<std::string>>{};
  if (!v->is_array()) return fail(wrong_argument(key, "a list of strings"));
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) return fail(wrong_argument(key, "a list of strings"));
    out.push_back(item.get<std::string>());
  }
  return std::optional<std::vector<std::string>>{std::move(out)};
}

template <class T>
Expected<T> required(const Json& args, std::string_view key) {
  auto value = optional_value<T>(given(args, key), key);
  if (!value) return fail(value.error());
  if (!*value) return fail(missing_argument(key));
  return std::move(**value);
}

}  // namespace

template <>
Expected<std::string> arg(const Json& args, std::string_view key) {
  return required<std::string>(args, key);
}
template <>
Expected<bool> arg(const Json& args, std::string_view key) {
  return required<bool>(args, key);
}
template <>
Expected<double> arg(const Json& args, std::string_view key) {
  return required<double>(args, key);
}
template <>
Expected<std::vector<std::string>> arg(const Json& args, std::string_view key) {
  return required<std::vector<std::string>>(args, key);
}
template <>
Expected<std::optional<std::string>> arg(const Json& args, std::string_view key) {
  return optional_value<std::string>(given(args, key), key);
}
template <>
Expected<std::optional<bool>> arg(const Json& args, std::string_view key) {
  return optional_value<bool>(given(args, key), key);
}
template <>
Expected<std::optional<double>> arg(const Json& args, std::string_view key) {
  return optional_value<double>(given(args, key), key);
}
template <>
Expected<std::optional<std::vector<std::string>>> arg(const Json& args, std::string_view key) {
  return optional_value<std::vector<std::string>>(given(args, key), key);
}
template <>
Expected<Json> arg(const Json& args, std::string_view key) {
  const Json* v = given(args, key);
  return v ? *v : Json(nullptr);
}

}  // namespace velnor::shell
