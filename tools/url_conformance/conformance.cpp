// The conformance check itself: parse as the web's URL constructor does, compare every
// component the case gives.
#include "conformance.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "url/percent.hpp"
#include "url/url.hpp"

namespace velnor::url::conformance {
namespace {

bool is_hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return false;
  for (std::size_t i = at; i < at + 4; ++i) {
    if (hex_value(static_cast<unsigned char>(s[i])) < 0) return false;
  }
  return true;
}

unsigned hex4(std::string_view s, std::size_t at) {
  unsigned v = 0;
  for (std::size_t i = at; i < at + 4; ++i)
    v = v * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(s[i])));
  return v;
}

// Rewrites "\uD800"-style escapes that do not form a pair into "\uFFFD".
std::string replace_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      if (text[i + 1] == 'u' && is_hex4(text, i + 2)) {
        unsigned unit = hex4(text, i + 2);
        bool lead = unit >= 0xD800 && unit <= 0xDBFF;
        bool trail = unit >= 0xDC00 && unit <= 0xDFFF;
        if (lead && i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && is_hex4(text, i + 8)) {
          unsigned next = hex4(text, i + 8);
          if (next >= 0xDC00 && next <= 0xDFFF) {
            out.append(text.substr(i, 12));
            i += 11;
            continue;
          }
        }
        if (lead || trail) {
          out += "\\uFFFD";
          i += 5;
          continue;
        }
      }
      out.append(text.substr(i, 2));  // any escape, so an escaped backslash is not read again
      ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// application/x-www-form-urlencoded, as URLSearchParams reads and writes a query.
std::string search_params_of(std::string_view search) {
  if (!search.empty() && search.front() == '?') search.remove_prefix(1);
  std::string out;
  auto encode = [&](std::string_view bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    for (char ch : bytes) {
      auto c = static_cast<unsigned char>(ch);
      bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
                  c == '.' || c == '_';
      if (c == ' ') {
        out += '+';
      } else if (keep) {
        out += ch;
      } else {
        out += '%';
        out += HEX[c >> 4];
        out += HEX[c & 0xF];
      }
    }
  };
  auto decode = [](std::string_view bytes) {
    std::string plus_as_space(bytes);
    for (char& c : plus_as_space) {
      if (c == '+') c = ' ';
    }
    return percent_decode(plus_as_space);
  };
  bool first = true;
  std::size_t start = 0;
  while (start <= search.size()) {
    std::size_t amp = search.find('&', start);
    std::string_view pair = search.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      std::string name = decode(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
      if (!first) out += '&';
      first = false;
      encode(name);
      out += '=';
      encode(value);
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return out;
}

}  // namespace

std::vector<nlohmann::json> load_cases(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  std::stringstream text;
  text << file.rdbuf();
  nlohmann::json all;
  try {
    all = nlohmann::json::parse(replace_lone_surrogates(text.str()));
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(path + ": not valid JSON: " + e.what());
  }
  if (!all.is_array()) throw std::runtime_error(path + ": expected a JSON array of cases");
  std::vector<nlohmann::json> cases;
  for (auto& item : all) {
    if (item.is_object()) {
      if (!item.contains("input") || !item["input"].is_string()) {
        throw std::runtime_error(path + ": a case without a string \"input\": " + item.dump());
      }
      cases.push_back(std::move(item));
    }
  }
  return cases;
}

Outcome run_case(const nlohmann::json& c) {
  Outcome out;
  out.input = c.at("input").get<std::string>();
  if (c.contains("base") && c["base"].is_string()) out.base = c["base"].get<std::string>();
  const bool expect_failure = c.value("failure", false);

  std::optional<Url> base;
  if (out.base) {
    base = Url::parse(*out.base);
    if (!base) {
      if (!expect_failure) out.mismatches.push_back({"base", *out.base, "failure"});
      return out;
    }
  }
  auto url = Url::parse(out.input, base ? &*base : nullptr);
  if (expect_failure) {
    if (url) out.mismatches.push_back({"failure", "failure", std::string(url->href())});
    return out;
  }
  if (!url) {
    out.mismatches.push_back({"href", c.value("href", std::string()), "failure"});
    return out;
  }
  auto check = [&](const char* key, std::string_view actual) {
    if (!c.contains(key) || !c[key].is_string()) return;
    auto expected = c[key].get<std::string>();
    if (expected != actual) out.mismatches.push_back({key, expected, std::string(actual)});
  };
  check("href", url->href());
  check("origin", url->origin());
  check("protocol", url->protocol());
  check("username", url->username());
  check("password", url->password());
  check("host", url->host());
  check("hostname", url->hostname());
  check("port", url->port());
  check("pathname", url->pathname());
  check("search", url->search());
  check("hash", url->hash());
  check("searchParams", search_params_of(url->search()));
  return out;
}

}  // namespace velnor::url::conformance
