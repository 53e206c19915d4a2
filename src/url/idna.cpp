// Domain to ASCII: UTS 46 ToASCII as the web runs it (non-transitional; CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength off; CheckBidi and CheckJoiners on). libidn2 maps and
// validates the code points; this file takes off what libidn2 adds beyond UTS 46:
//
//  - libidn2 applies the IDNA2008 tests on top of the UTS 46 mapping. Its DISALLOWED refuses
//    code points UTS 46 keeps (symbols such as U+2603, which the web writes "xn--n3h"), and it
//    applies the CONTEXTO rules. Its transitional mode maps by the same UTS 46 table without
//    those two tests, and maps alike while the label holds none of the four deviation code
//    points, so such a label is taken from that mode.
//  - libidn2 always checks hyphens ("--" in third and fourth place, a leading or trailing "-").
//    A label it refuses for that is split at its hyphens, each piece mapped and validated alone,
//    and the joined label encoded with Punycode here. A hyphen is a starter with joining type U
//    and no composition, so no mapping, normalisation or joiner rule reaches across it.
//  - Labels go to libidn2 one by one, so the length of the whole domain is not checked.
//
// The Bidi rule spans all labels of a domain that holds right-to-left text, so such a domain
// goes to libidn2 whole, and none of the above applies to it. What stays stricter than the
// standard: a right-to-left domain with one of those differences, a label whose A-label would
// exceed 63 bytes, and code points newer than libidn2's Unicode tables. Each is refused, never
// given another host.
#include <idn2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "url/host.hpp"

namespace velnor::url {
namespace detail {
bool is_forbidden_domain_byte(unsigned char c);
}

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

// Decodes UTF-8 that is known to be valid (libidn2's output, or input libidn2 accepted).
std::u32string utf8_to_code_points(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = b;
    std::size_t len = 1;
    if (b >= 0xF0) {
      cp = b & 0x07u;
      len = 4;
    } else if (b >= 0xE0) {
      cp = b & 0x0Fu;
      len = 3;
    } else if (b >= 0xC0) {
      cp = b & 0x1Fu;
      len = 2;
    }
    for (std::size_t k = 1; k < len && i + k < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
    out += cp;
    i += len;
  }
  return out;
}

// U+00DF, U+03C2, U+200C and U+200D: the only code points transitional and non-transitional
// processing treat differently.
bool has_deviation(std::string_view s) {
  return s.find("\xC3\x9F") != std::string_view::npos || s.find("\xCF\x82") != std::string_view::npos ||
         s.find("\xE2\x80\x8C") != std::string_view::npos || s.find("\xE2\x80\x8D") != std::string_view::npos;
}

// Whether `s` holds a code point of a right-to-left block (Hebrew, Arabic, Syriac, Thaana, N'Ko
// and the rest up to U+08FF, their presentation forms, the astral right-to-left blocks).
bool has_rtl(std::string_view s) {
  for (char32_t cp : utf8_to_code_points(s)) {
    if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
        (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF)) {
      return true;
    }
  }
  return false;
}

struct IdnFree {
  void operator()(char* p) const { idn2_free(p); }
};

struct IdnResult {
  int rc = IDN2_OK;
  std::string text;
};

IdnResult idn2_ascii(const std::string& domain, int flags) {
  char* raw = nullptr;
  int rc = idn2_to_ascii_8z(domain.c_str(), &raw, flags);
  std::unique_ptr<char, IdnFree> out(raw);
  if (rc != IDN2_OK) return {rc, {}};
  if (!out) return {IDN2_MALLOC, {}};
  return {IDN2_OK, ascii_lowered(out.get())};
}

// Punycode decoding of an A-label ("xn--..."), nothing more.
std::optional<std::string> decode_a_label(const std::string& a_label) {
  char* raw = nullptr;
  int rc = idn2_to_unicode_8z8z(a_label.c_str(), &raw, 0);
  std::unique_ptr<char, IdnFree> out(raw);
  if (rc != IDN2_OK || !out) return std::nullopt;
  return std::string(out.get());
}

// RFC 3492 Punycode encoding. Its cost grows with length times distinct code points, so the
// label is bounded; a DNS label is at most 63 bytes, far below the bound.
constexpr std::size_t PUNYCODE_MAX_CODE_POINTS = 255;

std::optional<std::string> punycode_encode(const std::u32string& input) {
  if (input.size() > PUNYCODE_MAX_CODE_POINTS) return std::nullopt;
  constexpr std::uint64_t BASE = 36, TMIN = 1, TMAX = 26, SKEW = 38, DAMP = 700;
  auto digit = [](std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  auto adapt = [&](std::uint64_t delta, std::uint64_t points, bool first) {
    delta = first ? delta / DAMP : delta / 2;
    delta += delta / points;
    std::uint64_t k = 0;
    while (delta > ((BASE - TMIN) * TMAX) / 2) {
      delta /= BASE - TMIN;
      k += BASE;
    }
    return k + (BASE - TMIN + 1) * delta / (delta + SKEW);
  };
  std::string out;
  for (char32_t c : input) {
    if (c < 0x80) out += static_cast<char>(c);
  }
  const std::uint64_t basic = out.size();
  std::uint64_t handled = basic;
  if (basic > 0) out += '-';
  std::uint64_t n = 0x80, delta = 0, bias = 72;
  while (handled < input.size()) {
    std::uint64_t m = UINT64_MAX;
    for (char32_t c : input) {
      if (c >= n && c < m) m = c;
    }
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t c : input) {
      if (c < n) ++delta;
      if (c == n) {
        std::uint64_t q = delta;
        for (std::uint64_t k = BASE;; k += BASE) {
          std::uint64_t t = k <= bias ? TMIN : (k >= bias + TMAX ? TMAX : k - bias);
          if (q < t) break;
          out += digit(t + (q - t) % (BASE - t));
          q = (q - t) / (BASE - t);
        }
        out += digit(q);
        bias = adapt(delta, handled + 1, handled == basic);
        delta = 0;
        ++handled;
      }
    }
    ++delta;
    ++n;
  }
  return out;
}

std::optional<std::string> label_to_ascii(std::string_view label);

// A label that libidn2 refused only for its hyphens: pieces between hyphens are mapped and
// validated on their own, then the label is put together again and encoded.
std::optional<std::string> label_with_hyphens_to_ascii(std::string_view label) {
  std::u32string mapped;
  std::size_t start = 0;
  while (true) {
    std::size_t hyphen = label.find('-', start);
    std::string_view piece =
        label.substr(start, hyphen == std::string_view::npos ? std::string_view::npos : hyphen - start);
    if (!piece.empty()) {
      auto ascii = label_to_ascii(piece);
      if (!ascii) return std::nullopt;
      if (starts_with_ace_prefix(*ascii)) {
        auto unicode = decode_a_label(*ascii);
        if (!unicode) return std::nullopt;
        mapped += utf8_to_code_points(*unicode);
      } else {
        mapped += utf8_to_code_points(*ascii);
      }
    }
    if (hyphen == std::string_view::npos) break;
    mapped += U'-';
    start = hyphen + 1;
  }
  // With CheckHyphens off, a label must still not begin with "xn--".
  if (mapped.size() >= 4 && mapped.compare(0, 4, U"xn--") == 0) return std::nullopt;
  bool ascii_only = true;
  for (char32_t c : mapped) ascii_only = ascii_only && c < 0x80;
  if (ascii_only) return std::string(mapped.begin(), mapped.end());
  auto encoded = punycode_encode(mapped);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

std::optional<std::string> label_to_ascii(std::string_view label) {
  if (label.empty()) return std::string();
  if (is_ascii(label)) {
    std::string lower = ascii_lowered(label);
    if (!starts_with_ace_prefix(lower)) return lower;
    // An A-label must decode to a label that is valid as it stands: mapping and encoding it
    // again gives the same A-label.
    auto unicode = decode_a_label(lower);
    if (!unicode || unicode->empty() || is_ascii(*unicode)) return std::nullopt;
    auto again = label_to_ascii(*unicode);
    if (!again || *again != lower) return std::nullopt;
    return lower;
  }
  const std::string text(label);
  IdnResult r = idn2_ascii(text, IDN2_NONTRANSITIONAL);
  if (r.rc == IDN2_OK) return std::move(r.text);
  if ((r.rc == IDN2_DISALLOWED || r.rc == IDN2_CONTEXTO || r.rc == IDN2_CONTEXTO_NO_RULE) && !has_deviation(text)) {
    r = idn2_ascii(text, IDN2_TRANSITIONAL);
    if (r.rc == IDN2_OK) return std::move(r.text);
  }
  if ((r.rc == IDN2_2HYPHEN || r.rc == IDN2_HYPHEN_STARTEND) && text.find('-') != std::string::npos) {
    return label_with_hyphens_to_ascii(text);
  }
  return std::nullopt;
}

// UTS 46 maps U+3002, U+FF0E and U+FF61 to "." and nothing else to a text holding one, so the
// labels can be cut before mapping.
std::vector<std::string_view> split_labels(std::string_view domain) {
  static constexpr std::string_view DOTS[] = {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"};
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  for (std::size_t i = 0; i < domain.size();) {
    std::size_t dot_length = domain[i] == '.' ? 1 : 0;
    for (auto dot : DOTS) {
      if (domain.substr(i, dot.size()) == dot) dot_length = dot.size();
    }
    if (dot_length == 0) {
      ++i;
      continue;
    }
    labels.push_back(domain.substr(start, i - start));
    i += dot_length;
    start = i;
  }
  labels.push_back(domain.substr(start));
  return labels;
}

std::optional<std::string> unicode_domain_to_ascii(std::string_view domain) {
  if (has_rtl(domain)) {
    IdnResult r = idn2_ascii(std::string(domain), IDN2_NONTRANSITIONAL);
    if (r.rc != IDN2_OK) return std::nullopt;
    return std::move(r.text);
  }
  const auto labels = split_labels(domain);
  // One call for the whole domain is the common case and much cheaper; it gives what the
  // labels one by one would give whenever it succeeds, A-labels aside, which are checked here.
  bool has_a_label = false;
  for (std::string_view label : labels) has_a_label = has_a_label || (is_ascii(label) && starts_with_ace_prefix(label));
  if (!has_a_label) {
    IdnResult whole = idn2_ascii(std::string(domain), IDN2_NONTRANSITIONAL);
    if (whole.rc == IDN2_OK) return std::move(whole.text);
  }
  std::string out;
  bool first = true;
  for (std::string_view label : labels) {
    auto ascii = label_to_ascii(label);
    if (!ascii) return std::nullopt;
    if (!first) out += '.';
    first = false;
    out += *ascii;
  }
  return out;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain)) {
    // An ASCII domain is only lower-cased, "xn--" labels included, even those that are not
    // valid Punycode: the web keeps such hosts as they are.
    result = ascii_lowered(domain);
  } else {
    // libidn2 reads C strings; a NUL is a forbidden domain code point in any case.
    if (domain.find('\0') != std::string_view::npos) return std::nullopt;
    auto ascii = unicode_domain_to_ascii(domain);
    if (!ascii) return std::nullopt;
    result = std::move(*ascii);
  }
  if (result.empty()) return std::nullopt;
  for (char c : result) {
    if (detail::is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace velnor::url
