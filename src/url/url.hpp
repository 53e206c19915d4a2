// A URL as the web parses it (WHATWG URL Standard): parsing against an optional base, the
// serialisation, and the components the web exposes. The navigation allow-list decides on the
// host this parser produces, so it must agree with the web view's own parser on every input.
//
// A parsed Url keeps only its serialisation and where each component lies in it: the accessors
// are views into href, and the URL record is read back from it when the Url serves as a base.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velnor::url {

class Url {
 public:
  // Parses `input` against `base` (if any). nullopt is the standard's "failure". Any byte string
  // is accepted; bytes that are not valid UTF-8 are read as U+FFFD, as a decoder would.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  std::string_view href() const { return href_; }  // the serialisation
  std::string origin() const;                      // "null" for opaque origins
  std::string_view protocol() const;               // scheme with ":"
  std::string_view scheme() const;                 // scheme without ":"
  std::string_view username() const;
  std::string_view password() const;
  std::string_view host() const;      // host[:port], empty when there is none
  std::string_view hostname() const;  // serialised host, empty when there is none (or null)
  std::string_view port() const;      // empty when default or absent
  std::string_view pathname() const;
  std::string_view search() const;             // "" or "?..." (as the web API shows it)
  std::string_view hash() const;               // "" or "#..."
  bool has_host() const { return has_host_; }  // false for a null host (about:blank, data:, mailto:)
  bool is_special() const { return special_; }
  bool has_opaque_path() const { return opaque_path_; }
  // The port as a number, nullopt when the URL has none (or it is the scheme's default).
  std::optional<std::uint16_t> port_number() const;
  // The query and fragment without their "?"/"#"; nullopt when absent (not the same as empty).
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  friend class UrlBuilder;
  Url() = default;

  std::string href_;
  // Component boundaries in href_. The scheme ends at scheme_end_ (its ':'); the username and
  // password are [username_begin_, username_end_) and [password_begin_, password_end_); the
  // serialised host is [host_begin_, host_end_), followed by ":port" up to port_end_; the path is
  // [path_begin_, path_end_); "?query" runs up to query_end_ and "#fragment" to the end.
  std::size_t scheme_end_ = 0;
  std::size_t username_begin_ = 0, username_end_ = 0;
  std::size_t password_begin_ = 0, password_end_ = 0;
  std::size_t host_begin_ = 0, host_end_ = 0, port_end_ = 0;
  std::size_t path_begin_ = 0, path_end_ = 0, query_end_ = 0;
  std::int32_t port_ = -1;
  bool has_host_ = false;
  bool special_ = false;
  bool opaque_path_ = false;
};

// The default port of a special scheme, or -1 (none, or not special).
int default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

}  // namespace velnor::url
