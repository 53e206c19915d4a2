// Fuzzes the URL parser with any bytes, with and without a base. Whatever parses must serialise
// to an href that parses again, with or without a base, to the very same href and components:
// the allow-list and the web view both act on the reparsed text, so the two must never differ.
//
// Input: the first byte is the base's length n (0: no base); the next n bytes are the base text
// and the rest is the input. A base that does not parse is left out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "url/url.hpp"

namespace {

using velnor::url::Url;

[[noreturn]] void broken(const char* what, std::string_view a, std::string_view b) {
  std::fprintf(stderr, "%s\n  first:  %.*s\n  second: %.*s\n", what, static_cast<int>(a.size()), a.data(),
               static_cast<int>(b.size()), b.data());
  std::abort();
}

void expect_same_components(const Url& a, const Url& b) {
  const std::string_view names[] = {"protocol", "username", "password", "host", "hostname",
                                    "port",     "pathname", "search",   "hash"};
  const std::string_view left[] = {a.protocol(), a.username(), a.password(), a.host(), a.hostname(),
                                   a.port(),     a.pathname(), a.search(),   a.hash()};
  const std::string_view right[] = {b.protocol(), b.username(), b.password(), b.host(), b.hostname(),
                                    b.port(),     b.pathname(), b.search(),   b.hash()};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (left[i] != right[i]) {
      std::fprintf(stderr, "component %.*s differs after the round trip\n", static_cast<int>(names[i].size()),
                   names[i].data());
      broken("href", a.href(), b.href());
    }
  }
  if (a.has_host() != b.has_host() || a.has_opaque_path() != b.has_opaque_path() ||
      a.port_number() != b.port_number() || a.origin() != b.origin()) {
    broken("host, path kind, port or origin differ after the round trip", a.href(), b.href());
  }
}

// What the serialisation itself promises, whatever the input was.
void expect_well_formed(const Url& url) {
  const std::string_view href = url.href();
  if (href.substr(0, url.protocol().size()) != url.protocol() || url.protocol().empty() ||
      url.protocol().back() != ':') {
    broken("href does not begin with its scheme", href, url.protocol());
  }
  if (!url.hash().empty() && url.hash().front() != '#') broken("hash without '#'", href, url.hash());
  if (!url.search().empty() && url.search().front() != '?') {
    broken("search without '?'", href, url.search());
  }
  for (unsigned char c : href) {
    // Tabs, newlines, other controls and everything beyond ASCII are stripped, percent-encoded
    // or punycoded: a serialised URL is one printable ASCII line (log lines carry it whole).
    if (c < 0x21 && c != ' ') broken("control character in href", href, href);
    if (c >= 0x7f) broken("DEL or a byte beyond ASCII in href", href, href);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t base_length = data[0];
  if (base_length + 1 > size) return 0;
  const std::string_view base_text = bytes.substr(1, base_length);
  const std::string_view input = bytes.substr(1 + base_length);

  std::optional<Url> base;
  if (base_length > 0) base = Url::parse(base_text);
  const auto url = Url::parse(input, base ? &*base : nullptr);
  if (!url) return 0;
  expect_well_formed(*url);

  const auto again = Url::parse(url->href());
  if (!again) broken("href does not parse again", url->href(), "");
  if (again->href() != url->href()) broken("href changes when parsed again", url->href(), again->href());
  expect_same_components(*url, *again);

  // An absolute URL means the same against any base.
  if (base) {
    const auto against_base = Url::parse(url->href(), &*base);
    if (!against_base || against_base->href() != url->href()) {
      broken("href changes when parsed against the base", url->href(),
             against_base ? against_base->href() : "(failure)");
    }
  }
  // As a base itself, the empty input gives it back without its fragment (a URL with an opaque
  // path cannot serve as a base for it).
  if (const auto self = Url::parse("", &*url); self) {
    const std::string_view href = url->href();
    const std::size_t fragment_size = url->fragment() ? url->fragment()->size() + 1 : 0;
    if (self->href() != href.substr(0, href.size() - fragment_size)) {
      broken("the empty input against the URL as base", href, self->href());
    }
  } else if (!url->has_opaque_path()) {
    broken("the URL does not serve as a base", url->href(), "");
  }
  return 0;
}
