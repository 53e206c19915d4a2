#include "shell/builtin/json_args.hpp"

#include <cmath>

namespace velnor::shell::builtin {

namespace {

std::string wrong(std::string_view key, std::string_view type) { return shell::wrong_argument(key, type); }

}  // namespace

Expected<std::optional<std::int64_t>> read_whole(const Json* v, std::string_view key, std::int64_t min,
                                                 std::int64_t max) {
  if (!v) return std::optional<std::int64_t>{};
  std::string range = "a whole number from " + std::to_string(min) + " to " + std::to_string(max);
  if (v->is_number_integer()) {
    // Unsigned values above INT64_MAX read as negative through get<int64_t>; test the sign first.
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(max)) {
      return fail(wrong(key, range));
    }
    std::int64_t i = v->get<std::int64_t>();
    if (i < min || i > max) return fail(wrong(key, range));
    return std::optional<std::int64_t>{i};
  }
  if (v->is_number_float()) {
    // JavaScript numbers arrive as floats when they went through arithmetic; accept whole ones.
    // The bounds are compared as doubles, which round a bound near 2^63 up to 2^63 itself; that
    // value does not fit int64, so it is refused before the conversion.
    double d = v->get<double>();
    if (!std::isfinite(d) || d != std::floor(d) || d < static_cast<double>(min) || d > static_cast<double>(max) ||
        d >= 0x1p63) {
      return fail(wrong(key, range));
    }
    auto i = static_cast<std::int64_t>(d);
    if (i < min || i > max) return fail(wrong(key, range));
    return std::optional<std::int64_t>{i};
  }
  return fail(wrong(key, range));
}

Expected<std::optional<Handle>> read_arg(const Json* v, std::string_view key, shell::ArgForm<Handle>) {
  auto id = read_whole(v, key, 1, UINT32_MAX);
  if (!id) return fail(id.error());
  if (!*id) return std::optional<Handle>{};
  return std::optional<Handle>{Handle{static_cast<ResourceId>(**id)}};
}

Expected<std::optional<Position>> read_arg(const Json* v, std::string_view key, shell::ArgForm<Position>) {
  auto index = read_whole(v, key, 0, UINT32_MAX);
  if (!index) return fail(index.error());
  if (!*index) return std::optional<Position>{};
  return std::optional<Position>{Position{static_cast<std::size_t>(**index)}};
}

Expected<std::optional<Bytes>> read_arg(const Json* v, std::string_view key, shell::ArgForm<Bytes>) {
  if (!v) return std::optional<Bytes>{};
  if (v->is_string()) {
    auto decoded = base64_decode(v->get_ref<const std::string&>());
    if (!decoded) return fail(wrong(key, "valid base64"));
    return std::optional<Bytes>{Bytes{std::move(*decoded)}};
  }
  if (!v->is_array()) return fail(wrong(key, "a list of bytes or a base64 string"));
  Bytes out;
  out.value.reserve(v->size());
  for (const auto& item : *v) {
    double d = item.is_number() ? item.get<double>() : -1;
    if (d < 0 || d > 255 || d != std::floor(d)) {
      return fail(wrong(key, "a list of whole numbers from 0 to 255"));
    }
    out.value.push_back(static_cast<std::uint8_t>(d));
  }
  return std::optional<Bytes>{std::move(out)};
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace velnor::shell::builtin
