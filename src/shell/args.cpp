#include "shell/args.hpp"

#include <cmath>

namespace velnor::shell {

std::string missing_argument(std::string_view key) { return "missing argument \"" + std::string(key) + "\""; }

std::string wrong_argument(std::string_view key, std::string_view what) {
  return "argument \"" + std::string(key) + "\" must be " + std::string(what);
}

const Json* given_arg(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

Expected<std::optional<std::string>> read_arg(const Json* v, std::string_view key, ArgForm<std::string>) {
  if (!v) return std::optional<std::string>{};
  if (!v->is_string()) return fail(wrong_argument(key, "a string"));
  return std::optional<std::string>{v->get<std::string>()};
}

Expected<std::optional<bool>> read_arg(const Json* v, std::string_view key, ArgForm<bool>) {
  if (!v) return std::optional<bool>{};
  if (!v->is_boolean()) return fail(wrong_argument(key, "true or false"));
  return std::optional<bool>{v->get<bool>()};
}

Expected<std::optional<double>> read_arg(const Json* v, std::string_view key, ArgForm<double>) {
  if (!v) return std::optional<double>{};
  if (!v->is_number()) return fail(wrong_argument(key, "a number"));
  const double d = v->get<double>();
  if (!std::isfinite(d)) return fail(wrong_argument(key, "a finite number"));
  return std::optional<double>{d};
}

Expected<std::optional<std::vector<std::string>>> read_arg(const Json* v, std::string_view key,
                                                           ArgForm<std::vector<std::string>>) {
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

}  // namespace velnor::shell
