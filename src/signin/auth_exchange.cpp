#include "signin/auth_exchange.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <initializer_list>

#include "i18n/languages.hpp"

namespace velnor::embedded {
extern const std::string_view CALLBACK_PAGE_ES;
extern const std::string_view CALLBACK_PAGE_ES_POLICY;
extern const std::string_view CALLBACK_PAGE_EN;
extern const std::string_view CALLBACK_PAGE_EN_POLICY;
}  // namespace velnor::embedded

namespace velnor::signin {

namespace {

constexpr std::string_view CALLBACK_PREFIX = "/auth/callback";
constexpr std::string_view COMPLETE_PREFIX = "/auth/complete";
static_assert(CALLBACK_PREFIX.size() == 14 && COMPLETE_PREFIX.size() == 14);

constexpr std::string_view COMPLETE_BODY = R"({"ok": true})";
constexpr std::string_view NOT_FOUND_BODY = "Not Found";
constexpr std::string_view FORBIDDEN_BODY = "Forbidden";
constexpr std::string_view TEXT_PLAIN = "text/plain; charset=UTF-8";

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Exactly one value, and one of `allowed`: a repeated header can mean different things to
// different readers, so none of its values is trusted.
bool one_of(const std::vector<std::string_view>& values, std::initializer_list<std::string_view> allowed) {
  return values.size() == 1 &&
         std::any_of(allowed.begin(), allowed.end(), [&](std::string_view a) { return iequals(values[0], a); });
}

// Any web page the user opens can post plain text to a loopback port without a preflight, and a
// DNS-rebinding page can do so under a host name of its own; a local program can send anything.
// A browser always names the page a fetch comes from, so a completion must name the callback
// page this server served: a request that names none is not from it.
bool from_callback_page(const AuthRequest& request, std::uint16_t port) {
  const std::string digits = std::to_string(port);
  const std::string local_host = "localhost:" + digits;
  const std::string loopback_host = "127.0.0.1:" + digits;
  if (!one_of(request.hosts, {local_host, loopback_host})) return false;
  if (!one_of(request.origins, {"http://" + local_host, "http://" + loopback_host})) return false;
  return request.fetch_sites.empty() || one_of(request.fetch_sites, {"same-origin"});
}

// The sign-in's value, when the target is exactly "/auth/complete/<value>".
std::optional<std::string_view> signin_value_of(std::string_view target) {
  if (target.size() <= COMPLETE_PREFIX.size() || target.substr(0, COMPLETE_PREFIX.size()) != COMPLETE_PREFIX ||
      target[COMPLETE_PREFIX.size()] != '/')
    return std::nullopt;
  const std::string_view value = target.substr(COMPLETE_PREFIX.size() + 1);
  if (!is_signin_value(value)) return std::nullopt;
  return value;
}

AuthOutcome text(unsigned status, std::string_view body, bool keep_alive) {
  return {status, {{"Content-Type", TEXT_PLAIN}}, body, keep_alive, std::nullopt, std::nullopt};
}

// Every refusal of a completion reads the same to the client, whatever the reason and whether a
// sign-in is under way; only the program's own line says why.
AuthOutcome refuse(std::string_view why) {
  AuthOutcome outcome = text(403, FORBIDDEN_BODY, /*keep_alive=*/false);
  outcome.log_line = "[Velnor] Auth completion refused: " + std::string(why);
  return outcome;
}

// Spanish first: the page's own language, for a browser that asks for neither.
constexpr std::array<std::string_view, 2> PAGE_LANGUAGES{"es", "en"};

AuthOutcome callback_page(const std::vector<std::string_view>& accept_languages) {
  const bool english = callback_page_language(accept_languages) == "en";
  // The page holds the tokens for a moment: it runs only its own script and style, shows in no
  // frame, tells no site it came from here and is kept by no cache.
  return {200,
          {{"Content-Type", "text/html; charset=utf-8"},
           {"Content-Security-Policy", english ? embedded::CALLBACK_PAGE_EN_POLICY : embedded::CALLBACK_PAGE_ES_POLICY},
           {"Content-Language", english ? "en" : "es"},
           {"Vary", "Accept-Language"},
           {"Referrer-Policy", "no-referrer"},
           {"Cache-Control", "no-store"},
           {"X-Content-Type-Options", "nosniff"}},
          english ? embedded::CALLBACK_PAGE_EN : embedded::CALLBACK_PAGE_ES,
          true,
          std::nullopt,
          std::nullopt};
}

}  // namespace

std::string_view callback_page_language(const std::vector<std::string_view>& accept_languages) {
  return i18n::negotiate(accept_languages, PAGE_LANGUAGES);
}

Route route_for(std::string_view target) {
  if (target.size() >= 14) {
    if (target.substr(0, 14) == CALLBACK_PREFIX) return Route::callback;
    if (target.substr(0, 14) == COMPLETE_PREFIX) return Route::complete;
  }
  return Route::not_found;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  auto continuation = [&](const unsigned char* q) { return q < end && (*q & 0xC0) == 0x80; };
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!continuation(p + 1)) return false;
      p += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (!continuation(p + 1) || !continuation(p + 2)) return false;
      if (c == 0xE0 && p[1] < 0xA0) return false;  // overlong
      if (c == 0xED && p[1] > 0x9F) return false;  // surrogate
      p += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (!continuation(p + 1) || !continuation(p + 2) || !continuation(p + 3)) return false;
      if (c == 0xF0 && p[1] < 0x90) return false;  // overlong
      if (c == 0xF4 && p[1] > 0x8F) return false;  // above U+10FFFF
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

bool is_completion_body(std::string_view body) {
  if (body.empty()) return true;
  if (body.front() == '#') return is_valid_utf8(body);
  constexpr std::string_view CODE = "?code=";
  if (body.substr(0, CODE.size()) != CODE || body.size() == CODE.size()) return false;
  return std::all_of(body.begin() + CODE.size(), body.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
  });
}

Screening screen(const AuthRequest& head, std::uint16_t port, CompletionGate& gate) {
  if (route_for(head.target) != Route::complete || !from_callback_page(head, port)) return {};
  const auto value = signin_value_of(head.target);
  if (!value) return {};
  // Read whether or not this is the sign-in under way, so that neither the answer nor its time
  // tells which.
  return {true, gate.expects(*value)};
}

AuthOutcome respond(const AuthRequest& request, std::uint16_t port, CompletionGate& gate) {
  switch (route_for(request.target)) {
    case Route::callback: return callback_page(request.accept_languages);
    case Route::not_found: return text(404, NOT_FOUND_BODY, true);
    case Route::complete: break;
  }
  if (!from_callback_page(request, port)) return refuse("not from the callback page");
  const auto value = signin_value_of(request.target);
  if (!value) return refuse("it names no sign-in");
  if (!is_completion_body(request.body)) return refuse("neither a fragment nor a code");
  if (!gate.take(*value)) return refuse("not the sign-in in progress");

  AuthOutcome outcome{200, {{"Content-Type", "application/json"}}, COMPLETE_BODY, true, std::nullopt, std::nullopt};
  outcome.log_line = "[Velnor] Auth complete, hash length: " + std::to_string(request.body.size());
  outcome.hand_off = std::string(request.body);
  return outcome;
}

}  // namespace velnor::signin
