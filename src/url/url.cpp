// The WHATWG basic URL parser (without state override: the web view never edits a URL in place),
// written as the standard's state machine, and the URL serialiser.
//
// The parser walks bytes, not code points: every decision it takes is on an ASCII byte, and the
// percent-encode sets hold all non-ASCII code points, so encoding the bytes of a code point one
// by one gives the same text. Only the domain step sees whole code points (IDNA).
//
// Linear time on any input: each state consumes its byte once; the authority is re-read at most
// once by the host state; a path segment is removed by truncating at its leading slash, so the
// bytes a ".." scans are the bytes it removes.
#include "url/url.hpp"

#include <charconv>

#include "url/host.hpp"
#include "url/percent.hpp"

namespace velnor::url {

namespace {

constexpr int END = -1;  // the standard's EOF code point

bool is_ascii_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
char ascii_lower(int c) { return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c); }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// The first segment of a serialised (non-opaque) path, without its slash.
std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

// Input that is not UTF-8 is read the way a UTF-8 decoder reads it: each maximal invalid
// subsequence becomes U+FFFD. Returns false when the input is valid as it is.
bool repair_utf8(std::string_view in, std::string& out) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  bool repaired = false;
  std::size_t i = 0;
  const std::size_t n = in.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(in[i]);
    std::size_t need = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (b < 0x80) {
      need = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      if (!repaired) out.assign(in.substr(0, i));
      repaired = true;
      out += REPLACEMENT;
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool ok = true;
    for (std::size_t k = 0; k < need; ++k, ++j) {
      auto cont = j < n ? static_cast<unsigned char>(in[j]) : 0;
      if (j >= n || cont < lower || cont > upper) {
        ok = false;
        break;
      }
      lower = 0x80;
      upper = 0xBF;
    }
    if (!ok) {
      if (!repaired) out.assign(in.substr(0, i));
      repaired = true;
      out += REPLACEMENT;
      i = j;  // the bytes consumed so far form the maximal subpart
      continue;
    }
    if (repaired) out.append(in.substr(i, j - i));
    i = j;
  }
  return repaired;
}

// The URL record as the standard describes it, with host and path kept in serialised form:
// the path is "" or "/seg/seg..." (a leading slash per segment) unless it is opaque.
struct Record {
  std::string scheme;
  bool special = false;
  std::string username;
  std::string password;
  std::optional<std::string> host;
  int port = -1;
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  void set_scheme(std::string s) {
    scheme = std::move(s);
    special = is_special_scheme(scheme);
  }
};

// The parts of a base URL the parser copies from.
struct Base {
  std::string_view scheme;
  std::string_view username;
  std::string_view password;
  std::optional<std::string_view> host;
  int port = -1;
  std::string_view path;
  bool opaque_path = false;
  std::optional<std::string_view> query;
};

enum class State {
  SCHEME_START,
  SCHEME,
  NO_SCHEME,
  SPECIAL_RELATIVE_OR_AUTHORITY,
  PATH_OR_AUTHORITY,
  RELATIVE,
  RELATIVE_SLASH,
  SPECIAL_AUTHORITY_SLASHES,
  SPECIAL_AUTHORITY_IGNORE_SLASHES,
  AUTHORITY,
  HOST,
  PORT,
  FILE,
  FILE_SLASH,
  FILE_HOST,
  PATH_START,
  PATH,
  OPAQUE_PATH,
  QUERY,
  FRAGMENT,
};

}  // namespace

class UrlBuilder {
 public:
  static Url build(const Record& r);
  static Base base_of(const Url& u);
};

namespace {

class Parser {
 public:
  Parser(std::string_view input, std::optional<Base> base)
      : in_(input), n_(static_cast<std::ptrdiff_t>(input.size())), base_(base) {}

  std::optional<Record> run() {
    for (p_ = 0;; ++p_) {
      const int c = p_ < n_ ? static_cast<unsigned char>(in_[static_cast<std::size_t>(p_)]) : END;
      if (!step(c)) return std::nullopt;
      if (p_ >= n_) break;
    }
    return std::move(url_);
  }

 private:
  // Runs the current state on `c`; false is failure.
  bool step(int c) {
    switch (state_) {
      case State::SCHEME_START:
        if (is_ascii_alpha(c)) {
          buffer_ += ascii_lower(c);
          state_ = State::SCHEME;
        } else {
          state_ = State::NO_SCHEME;
          --p_;
        }
        return true;

      case State::SCHEME:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += ascii_lower(c);
        } else if (c == ':') {
          url_.set_scheme(std::move(buffer_));
          buffer_.clear();
          if (url_.scheme == "file") {
            state_ = State::FILE;
          } else if (url_.special && base_ && base_->scheme == url_.scheme) {
            state_ = State::SPECIAL_RELATIVE_OR_AUTHORITY;
          } else if (url_.special) {
            state_ = State::SPECIAL_AUTHORITY_SLASHES;
          } else if (remaining_starts_with('/')) {
            state_ = State::PATH_OR_AUTHORITY;
            ++p_;
          } else {
            url_.opaque_path = true;
            state_ = State::OPAQUE_PATH;
          }
        } else {
          // Not a scheme after all: read the whole input again as relative.
          buffer_.clear();
          state_ = State::NO_SCHEME;
          p_ = -1;
        }
        return true;

      case State::NO_SCHEME:
        if (!base_ || (base_->opaque_path && c != '#')) return false;
        if (base_->opaque_path) {
          url_.set_scheme(std::string(base_->scheme));
          url_.path = base_->path;
          url_.opaque_path = true;
          url_.query = copy(base_->query);
          url_.fragment.emplace();
          state_ = State::FRAGMENT;
        } else if (base_->scheme != "file") {
          state_ = State::RELATIVE;
          --p_;
        } else {
          state_ = State::FILE;
          --p_;
        }
        return true;

      case State::SPECIAL_RELATIVE_OR_AUTHORITY:
        if (c == '/' && remaining_starts_with('/')) {
          state_ = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
          ++p_;
        } else {
          state_ = State::RELATIVE;
          --p_;
        }
        return true;

      case State::PATH_OR_AUTHORITY:
        if (c == '/') {
          state_ = State::AUTHORITY;
        } else {
          state_ = State::PATH;
          --p_;
        }
        return true;

      case State::RELATIVE:
        url_.set_scheme(std::string(base_->scheme));
        if (c == '/' || (url_.special && c == '\\')) {
          state_ = State::RELATIVE_SLASH;
        } else {
          copy_authority_from_base();
          url_.path = base_->path;
          url_.query = copy(base_->query);
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != END) {
            url_.query.reset();
            shorten_path();
            state_ = State::PATH;
            --p_;
          }
        }
        return true;

      case State::RELATIVE_SLASH:
        if (url_.special && (c == '/' || c == '\\')) {
          state_ = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
        } else if (c == '/') {
          state_ = State::AUTHORITY;
        } else {
          copy_authority_from_base();
          state_ = State::PATH;
          --p_;
        }
        return true;

      case State::SPECIAL_AUTHORITY_SLASHES:
        state_ = State::SPECIAL_AUTHORITY_IGNORE_SLASHES;
        if (c == '/' && remaining_starts_with('/')) {
          ++p_;
        } else {
          --p_;
        }
        return true;

      case State::SPECIAL_AUTHORITY_IGNORE_SLASHES:
        if (c != '/' && c != '\\') {
          state_ = State::AUTHORITY;
          --p_;
        }
        return true;

      case State::AUTHORITY:
        if (c == '@') {
          // Every "@" but the last belongs to the user information.
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
              password_token_seen_ = true;
              continue;
            }
            append_encoded(password_token_seen_ ? url_.password : url_.username, static_cast<unsigned char>(b),
                           EncodeSet::USERINFO);
          }
          buffer_.clear();
        } else if (ends_authority(c)) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          p_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state_ = State::HOST;
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::HOST:
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          if (!take_host()) return false;
          state_ = State::PORT;
        } else if (ends_authority(c)) {
          --p_;
          if (url_.special && buffer_.empty()) return false;
          if (!take_host()) return false;
          state_ = State::PATH_START;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::PORT:
        if (is_ascii_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (ends_authority(c)) {
          if (!buffer_.empty()) {
            // Leading zeros are allowed, so the digits may be many: cap, then compare.
            long port = 0;
            for (char d : buffer_) {
              port = port * 10 + (d - '0');
              if (port > 65535) return false;
            }
            url_.port = port == default_port(url_.scheme) ? -1 : static_cast<int>(port);
            buffer_.clear();
          }
          state_ = State::PATH_START;
          --p_;
        } else {
          return false;
        }
        return true;

      case State::FILE:
        url_.set_scheme("file");
        url_.host.emplace();
        if (c == '/' || c == '\\') {
          state_ = State::FILE_SLASH;
        } else if (base_ && base_->scheme == "file") {
          url_.host = copy(base_->host);
          url_.path = base_->path;
          url_.query = copy(base_->query);
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != END) {
            url_.query.reset();
            if (!starts_with_windows_drive_letter(rest())) {
              shorten_path();
            } else {
              url_.path.clear();
            }
            state_ = State::PATH;
            --p_;
          }
        } else {
          state_ = State::PATH;
          --p_;
        }
        return true;

      case State::FILE_SLASH:
        if (c == '/' || c == '\\') {
          state_ = State::FILE_HOST;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = copy(base_->host);
            std::string_view drive = first_segment(base_->path);
            if (!starts_with_windows_drive_letter(rest()) && is_normalized_windows_drive_letter(drive)) {
              url_.path += '/';
              url_.path += drive;
            }
          }
          state_ = State::PATH;
          --p_;
        }
        return true;

      case State::FILE_HOST:
        if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (is_windows_drive_letter(buffer_)) {
            // "file://C|/": the drive letter is the first path segment, not a host. The
            // buffer carries it over into the path state.
            state_ = State::PATH;
          } else if (buffer_.empty()) {
            url_.host.emplace();
            state_ = State::PATH_START;
          } else {
            auto host = parse_host(buffer_, false);
            if (!host) return false;
            if (*host == "localhost") host->clear();
            url_.host = std::move(host);
            buffer_.clear();
            state_ = State::PATH_START;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        return true;

      case State::PATH_START:
        if (url_.special) {
          state_ = State::PATH;
          if (c != '/' && c != '\\') --p_;
        } else if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c != END) {
          state_ = State::PATH;
          if (c != '/') --p_;
        }
        return true;

      case State::PATH:
        if (c == END || c == '/' || (url_.special && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url_.special && c == '\\');
          if (is_double_dot_segment(buffer_)) {
            shorten_path();
            if (!slash) url_.path += '/';
          } else if (is_single_dot_segment(buffer_)) {
            if (!slash) url_.path += '/';
          } else {
            if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
            url_.path += '/';
            url_.path += buffer_;
          }
          buffer_.clear();
          if (c == '?') start_query();
          if (c == '#') start_fragment();
        } else {
          append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::PATH);
        }
        return true;

      case State::OPAQUE_PATH:
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c == ' ') {
          // A space right before the query or fragment would be lost as trailing space once
          // they are removed, so it is kept visible.
          url_.path += remaining_starts_with('?') || remaining_starts_with('#') ? "%20" : " ";
        } else if (c != END) {
          append_encoded(url_.path, static_cast<unsigned char>(c), EncodeSet::C0_CONTROL);
        }
        return true;

      case State::QUERY:
        if (c == '#') {
          start_fragment();
        } else if (c != END) {
          append_encoded(*url_.query, static_cast<unsigned char>(c),
                         url_.special ? EncodeSet::SPECIAL_QUERY : EncodeSet::QUERY);
        }
        return true;

      case State::FRAGMENT:
        if (c != END) append_encoded(*url_.fragment, static_cast<unsigned char>(c), EncodeSet::FRAGMENT);
        return true;
    }
    return false;
  }

  static std::optional<std::string> copy(std::optional<std::string_view> s) {
    if (!s) return std::nullopt;
    return std::string(*s);
  }

  bool remaining_starts_with(char ch) const { return p_ + 1 < n_ && in_[static_cast<std::size_t>(p_ + 1)] == ch; }

  // The input from the current byte on.
  std::string_view rest() const { return in_.substr(static_cast<std::size_t>(p_)); }

  bool ends_authority(int c) const {
    return c == END || c == '/' || c == '?' || c == '#' || (url_.special && c == '\\');
  }

  bool take_host() {
    auto host = parse_host(buffer_, !url_.special);
    if (!host) return false;
    url_.host = std::move(host);
    buffer_.clear();
    return true;
  }

  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = copy(base_->host);
    url_.port = base_->port;
  }

  void start_query() {
    url_.query.emplace();
    state_ = State::QUERY;
  }

  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::FRAGMENT;
  }

  // Removes the last path segment; a file URL keeps a lone drive letter ("/C:").
  void shorten_path() {
    std::string& path = url_.path;
    if (url_.scheme == "file" && path.size() == 3 &&
        is_normalized_windows_drive_letter(std::string_view(path).substr(1))) {
      return;
    }
    if (path.empty()) return;
    path.resize(path.rfind('/'));
  }

  std::string_view in_;
  std::ptrdiff_t n_;
  std::ptrdiff_t p_ = 0;
  std::optional<Base> base_;
  Record url_;
  State state_ = State::SCHEME_START;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace

Url UrlBuilder::build(const Record& r) {
  Url u;
  std::string& out = u.href_;
  out.reserve(r.scheme.size() + r.username.size() + r.password.size() + (r.host ? r.host->size() : 0) + r.path.size() +
              (r.query ? r.query->size() : 0) + (r.fragment ? r.fragment->size() : 0) + 16);
  out += r.scheme;
  u.scheme_end_ = out.size();
  out += ':';
  u.username_begin_ = u.username_end_ = u.password_begin_ = u.password_end_ = out.size();
  if (r.host) {
    out += "//";
    u.username_begin_ = out.size();
    out += r.username;
    u.username_end_ = u.password_begin_ = u.password_end_ = out.size();
    if (!r.password.empty()) {
      out += ':';
      u.password_begin_ = out.size();
      out += r.password;
      u.password_end_ = out.size();
    }
    if (!r.username.empty() || !r.password.empty()) out += '@';
  }
  u.host_begin_ = out.size();
  if (r.host) out += *r.host;
  u.host_end_ = out.size();
  if (r.host && r.port >= 0) {
    out += ':';
    out += std::to_string(r.port);
  }
  u.port_end_ = out.size();
  // "/." keeps a path that starts with an empty segment from reading as an authority.
  if (!r.host && !r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') out += "/.";
  u.path_begin_ = out.size();
  out += r.path;
  u.path_end_ = out.size();
  if (r.query) {
    out += '?';
    out += *r.query;
  }
  u.query_end_ = out.size();
  if (r.fragment) {
    out += '#';
    out += *r.fragment;
  }
  u.port_ = r.host ? r.port : -1;
  u.has_host_ = r.host.has_value();
  u.special_ = r.special;
  u.opaque_path_ = r.opaque_path;
  return u;
}

Base UrlBuilder::base_of(const Url& u) {
  Base b;
  b.scheme = u.scheme();
  b.username = u.username();
  b.password = u.password();
  if (u.has_host_) b.host = u.hostname();
  b.port = u.port_;
  b.path = u.pathname();
  b.opaque_path = u.opaque_path_;
  b.query = u.query();
  return b;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  std::string repaired;
  if (repair_utf8(input, repaired)) input = repaired;

  // Leading and trailing C0 controls and spaces go; so do tabs and newlines anywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  std::string cleaned;
  if (input.find_first_of("\t\n\r") != std::string_view::npos) {
    cleaned.reserve(input.size());
    for (char c : input) {
      if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    input = cleaned;
  }

  std::optional<Base> base_record;
  if (base) base_record = UrlBuilder::base_of(*base);
  auto record = Parser(input, base_record).run();
  if (!record) return std::nullopt;
  return UrlBuilder::build(*record);
}

std::string_view Url::protocol() const { return std::string_view(href_).substr(0, scheme_end_ + 1); }
std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }
std::string_view Url::username() const {
  return std::string_view(href_).substr(username_begin_, username_end_ - username_begin_);
}
std::string_view Url::password() const {
  return std::string_view(href_).substr(password_begin_, password_end_ - password_begin_);
}
std::string_view Url::host() const { return std::string_view(href_).substr(host_begin_, port_end_ - host_begin_); }
std::string_view Url::hostname() const { return std::string_view(href_).substr(host_begin_, host_end_ - host_begin_); }
std::string_view Url::port() const {
  if (port_end_ == host_end_) return {};
  return std::string_view(href_).substr(host_end_ + 1, port_end_ - host_end_ - 1);
}
std::string_view Url::pathname() const { return std::string_view(href_).substr(path_begin_, path_end_ - path_begin_); }
std::string_view Url::search() const {
  if (query_end_ - path_end_ <= 1) return {};
  return std::string_view(href_).substr(path_end_, query_end_ - path_end_);
}
std::string_view Url::hash() const {
  if (href_.size() - query_end_ <= 1) return {};
  return std::string_view(href_).substr(query_end_);
}
std::optional<std::string_view> Url::query() const {
  if (query_end_ == path_end_) return std::nullopt;
  return std::string_view(href_).substr(path_end_ + 1, query_end_ - path_end_ - 1);
}
std::optional<std::string_view> Url::fragment() const {
  if (query_end_ == href_.size()) return std::nullopt;
  return std::string_view(href_).substr(query_end_ + 1);
}
std::optional<std::uint16_t> Url::port_number() const {
  if (port_ < 0) return std::nullopt;
  return static_cast<std::uint16_t>(port_);
}

std::string Url::origin() const {
  std::string_view s = scheme();
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out(s);
    out += "://";
    out += host();
    return out;
  }
  if (s == "blob") {
    // A blob URL carries the origin of the URL in its path, for the web's own schemes.
    auto inner = Url::parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
  }
  return "null";
}

int default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

}  // namespace velnor::url
