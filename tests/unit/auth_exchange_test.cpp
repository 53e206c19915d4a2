// The callback server's answers as a function of the request and of the sign-in under way: the
// routes, the callback page and its headers, which completions are taken (the callback page's
// own headers, the value of the sign-in in progress, once, a fragment or a code), and that a
// refusal reads the same whether or not a sign-in is under way.
#include "signin/auth_exchange.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "signin/pending_signin.hpp"

namespace velnor::embedded {
extern const std::string_view CALLBACK_PAGE_ES;
extern const std::string_view CALLBACK_PAGE_EN;
}  // namespace velnor::embedded

namespace velnor::signin {
namespace {

constexpr std::uint16_t PORT = 19543;

std::string header_value(const AuthOutcome& outcome, std::string_view name) {
  for (const auto& h : outcome.headers)
    if (h.name == name) return std::string(h.value);
  return {};
}

std::size_t header_count(const AuthOutcome& outcome, std::string_view name) {
  std::size_t n = 0;
  for (const auto& h : outcome.headers) n += h.name == name ? 1 : 0;
  return n;
}

// A request as the genuine callback page's fetch sends it.
AuthRequest from_page(std::string target, std::string_view body = "#access_token=a") {
  static std::deque<std::string> keep;  // the views below point into these, and stay put
  keep.push_back(std::move(target));
  return {keep.back(), {"localhost:19543"}, {"http://localhost:19543"}, {"same-origin"}, body};
}

class AuthExchangeTest : public ::testing::Test {
 protected:
  std::string begin() {
    value_ = *pending_.start();
    return "/auth/complete/" + value_;
  }
  std::string value_;
  PendingSignin pending_;
};

TEST(AuthExchangeRoutes, ChosenByTheFirstFourteenBytesOfTheRawTarget) {
  struct Case {
    std::string_view target;
    Route route;
  };
  const Case cases[] = {
      {"/auth/callback", Route::callback},
      {"/auth/callbackx", Route::callback},
      {"/auth/callback?x=1", Route::callback},
      {"/auth/complete", Route::complete},
      {"/auth/completed/more?x", Route::complete},
      {"/auth/call", Route::not_found},
      {"/auth/callbac", Route::not_found},
      {"/Auth/Callback", Route::not_found},
      {"/AUTH/COMPLETE", Route::not_found},
      {"/", Route::not_found},
      {"", Route::not_found},
      {"http://127.0.0.1:19543/auth/callback", Route::not_found},
      {"//auth/callback", Route::not_found},
      {"/auth/%63allback", Route::not_found},
  };
  for (const auto& c : cases) EXPECT_EQ(route_for(c.target), c.route) << c.target;
}

TEST(AuthExchangeUtf8, AcceptsOnlyWellFormedUtf8) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"#access_token=abc", true},
      {"\xC3\xB1\xE2\x86\x92\xF0\x9F\x98\x80", true},  // ñ → 😀
      {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF
      {"\xFF", false},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},              // lone continuation
      {"ok\xE2\x86", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST_F(AuthExchangeTest, AnswersEachRouteWithItsStatusTypeAndBody) {
  struct Case {
    std::string target;
    unsigned status;
    std::string_view type;
    std::string_view body;
  };
  const std::string_view page = embedded::CALLBACK_PAGE_ES;
  const std::string_view plain = "text/plain; charset=UTF-8";
  const Case cases[] = {
      {"/auth/callback", 200, "text/html; charset=utf-8", page},
      {"/auth/callback/" + std::string(64, 'a') + "#x", 200, "text/html; charset=utf-8", page},
      {"/auth/callback?code=1", 200, "text/html; charset=utf-8", page},
      {"/auth/call", 404, plain, "Not Found"},
      {"/Auth/Callback", 404, plain, "Not Found"},
      {"/", 404, plain, "Not Found"},
      {"http://127.0.0.1:19543/auth/callback", 404, plain, "Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    AuthRequest request{c.target, {}, {}, {}, {}};
    const AuthOutcome outcome = respond(request, PORT, pending_);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(header_count(outcome, "Content-Type"), 1u);
    EXPECT_EQ(header_value(outcome, "Content-Type"), c.type);
    EXPECT_EQ(outcome.body, c.body);
    EXPECT_TRUE(outcome.keep_alive);
    EXPECT_FALSE(outcome.hand_off);
    EXPECT_FALSE(outcome.log_line) << "nothing is logged off the completion route";
    EXPECT_FALSE(screen(request, PORT, pending_).read_body) << "no body is read there";
  }
}

// The page speaks the browser's language of the two, Spanish (the page's first) when it names
// neither; qualities count, refusals hold, a malformed entry is passed over.
TEST(CallbackPageLanguage, FollowsTheBrowsersAcceptLanguage) {
  struct Case {
    std::vector<std::string_view> header;  // each Accept-Language value sent
    std::string_view language;
  };
  const Case cases[] = {
      {{}, "es"},
      {{""}, "es"},
      {{"es"}, "es"},
      {{"en"}, "en"},
      {{"en-US,en;q=0.9"}, "en"},
      {{"es-ES,es;q=0.9,en;q=0.8"}, "es"},
      {{"es-419"}, "es"},
      {{"EN-gb"}, "en"},
      {{"de-DE,de;q=0.9"}, "es"},           // neither: Spanish
      {{"de-DE,de;q=0.9,en;q=0.5"}, "en"},  // English, named at last
      {{"fr, en;q=0.1, es;q=0.2"}, "es"},   // by quality, not order
      {{"en;q=0.5, es;q=0.5"}, "en"},       // equal: the first named
      {{"es;q=0, en;q=0.1"}, "en"},         // Spanish refused
      {{"es;q=0"}, "en"},                   // refused, and English is not
      {{"es;q=0, en;q=0"}, "es"},           // both refused: the page's own
      {{"es-ES;q=0, es;q=0.8, en;q=0.5"}, "es"},
      {{"*"}, "es"},
      {{"en;q=0.4, *"}, "es"},  // anything at 1 beats English at 0.4
      {{"*;q=0, en"}, "en"},
      {{"de", "en"}, "en"},  // two header lines read as one list
      {{"en;q=2"}, "es"},    // malformed qualities: passed over
      {{"en;q=0.5000"}, "es"},
      {{"en;q=abc"}, "es"},
      {{"en;q=1.0, es;q=0.9"}, "en"},
      {{"e n, en_US, 12, en-"}, "es"},  // not language ranges
      {{" en ; q=0.7 ,  es ;q=0.6"}, "en"},
      {{"en;level=1;q=0.8"}, "en"},  // other parameters do not matter
      {{",,, ;;;"}, "es"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(callback_page_language(c.header), c.language) << testing::PrintToString(c.header);
  }
}

TEST_F(AuthExchangeTest, ServesTheCallbackPageInTheBrowsersLanguageUnderItsOwnPolicy) {
  const std::string target = "/auth/callback/" + std::string(64, 'a');
  AuthRequest spanish{target, {}, {}, {}, {}, {"es-ES,es;q=0.9"}};
  AuthRequest english = spanish;
  english.accept_languages = {"en-US,en;q=0.9"};
  const AuthOutcome es = respond(spanish, PORT, pending_);
  const AuthOutcome en = respond(english, PORT, pending_);
  EXPECT_EQ(es.body, embedded::CALLBACK_PAGE_ES);
  EXPECT_EQ(en.body, embedded::CALLBACK_PAGE_EN);
  EXPECT_NE(es.body, en.body);
  EXPECT_NE(es.body.find("<html lang=\"es\">"), std::string_view::npos);
  EXPECT_NE(en.body.find("<html lang=\"en\">"), std::string_view::npos);
  EXPECT_EQ(header_value(es, "Content-Language"), "es");
  EXPECT_EQ(header_value(en, "Content-Language"), "en");
  EXPECT_EQ(header_value(en, "Vary"), "Accept-Language");
  // Each names the hashes of its own script (whose texts differ).
  const std::string es_policy = header_value(es, "Content-Security-Policy");
  const std::string en_policy = header_value(en, "Content-Security-Policy");
  EXPECT_NE(es_policy, en_policy);
  EXPECT_EQ(es_policy.find("unsafe"), std::string::npos);
  EXPECT_EQ(en_policy.find("unsafe"), std::string::npos);
  EXPECT_NE(en_policy.find("script-src 'sha256-"), std::string::npos) << en_policy;
}

// The page holds tokens for a moment: it runs only its own inline script and style, in no frame,
// tells no site where it came from, and stays in no cache.
TEST_F(AuthExchangeTest, TheCallbackPageIsServedUnderAStrictPolicy) {
  const AuthOutcome outcome = respond({"/auth/callback", {}, {}, {}, {}}, PORT, pending_);
  const std::string policy = header_value(outcome, "Content-Security-Policy");
  for (const char* part : {"default-src 'none'", "script-src 'sha256-", "style-src 'sha256-", "connect-src 'self'",
                           "frame-ancestors 'none'", "base-uri 'none'", "form-action 'none'"}) {
    EXPECT_NE(policy.find(part), std::string::npos) << part << " in " << policy;
  }
  EXPECT_EQ(policy.find("unsafe"), std::string::npos) << policy;
  EXPECT_EQ(header_value(outcome, "Referrer-Policy"), "no-referrer");
  EXPECT_EQ(header_value(outcome, "Cache-Control"), "no-store");
  EXPECT_EQ(header_count(outcome, "Access-Control-Allow-Origin"), 0u);
}

TEST_F(AuthExchangeTest, TheCallbackPagesCompletionOfTheSignInInProgressIsTakenOnce) {
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"the implicit flow's fragment", "#access_token=abc&refresh_token=def&token_type=bearer"},
      {"the PKCE flow's code", "?code=6e1d3c9a-2b4f-4a5e-9c1d-0f7e8a9b0c1d"},
      {"a code with escapes", "?code=4%2F0AbC-_.~"},
      {"an empty body", ""},
      {"a fragment of any UTF-8", "#access_token=\xC3\xB1\xE2\x86\x92"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const AuthRequest request = from_page(begin(), c.body);
    const Screening screening = screen(request, PORT, pending_);
    EXPECT_TRUE(screening.read_body);
    EXPECT_TRUE(screening.carries_signin);
    const AuthOutcome outcome = respond(request, PORT, pending_);
    EXPECT_EQ(outcome.status, 200u);
    EXPECT_EQ(header_value(outcome, "Content-Type"), "application/json");
    EXPECT_EQ(header_count(outcome, "Access-Control-Allow-Origin"), 0u);
    EXPECT_EQ(outcome.body, R"({"ok": true})");
    EXPECT_TRUE(outcome.keep_alive);
    ASSERT_TRUE(outcome.hand_off);
    EXPECT_EQ(*outcome.hand_off, c.body);
    // The length in bytes, never the tokens.
    EXPECT_EQ(outcome.log_line, "[Velnor] Auth complete, hash length: " + std::to_string(c.body.size()));

    const AuthOutcome replayed = respond(request, PORT, pending_);
    EXPECT_EQ(replayed.status, 403u) << "taken once";
    EXPECT_FALSE(replayed.hand_off);
  }
}

// Whoever does not hold the value of the sign-in the window started cannot complete it: a page
// in the browser, a local program, a replay. Every refusal reads the same to the client, whether
// or not a sign-in is under way; only the program's own line says why.
TEST_F(AuthExchangeTest, EveryOtherCompletionIsRefusedAlikeAndTakesNothing) {
  // Views into these outlive the table.
  const std::string host = "localhost:19543", origin = "http://localhost:19543", evil_host = "evil.example:19543",
                    evil_origin = "http://evil.example:19543", https = "https://localhost:19543",
                    target_other = "/auth/complete/" + std::string(64, '7');
  struct Case {
    const char* what;
    AuthRequest request;
    const char* why;
    bool body_read;  // the head passed: the body is read whether or not a sign-in is pending
  };
  // The pending sign-in's completion address is filled in below, per state.
  const std::string PENDING = "<pending>", UPPER = "<PENDING>";
  const std::vector<Case> cases = {
      {"a value nobody started", from_page(target_other), "not the sign-in in progress", true},
      {"no value", from_page("/auth/complete"), "it names no sign-in", false},
      {"a value with more after it", from_page(PENDING + "?x"), "it names no sign-in", false},
      {"a value in upper case", from_page(UPPER), "it names no sign-in", false},
      {"a path into the service", from_page(PENDING, "/../account?x=1"), "neither a fragment nor a code", true},
      {"a query other than the code", from_page(PENDING, "?next=/x"), "neither a fragment nor a code", true},
      {"a code that runs on", from_page(PENDING, "?code=a&next=/x"), "neither a fragment nor a code", true},
      {"an empty code", from_page(PENDING, "?code="), "neither a fragment nor a code", true},
      {"a fragment that is not UTF-8", from_page(PENDING, "#\xFF\xFE"), "neither a fragment nor a code", true},
      {"a local program with no Origin", {PENDING, {host}, {}, {}, "#a"}, "not from the callback page", false},
      {"no headers at all", {PENDING, {}, {}, {}, "#a"}, "not from the callback page", false},
      {"another local origin",
       {PENDING, {host}, {"http://localhost:3000"}, {"same-site"}, "#a"},
       "not from the callback page",
       false},
      {"an opaque origin", {PENDING, {host}, {"null"}, {}, "#a"}, "not from the callback page", false},
      {"https", {PENDING, {host}, {https}, {}, "#a"}, "not from the callback page", false},
      {"DNS rebinding",
       {PENDING, {evil_host}, {evil_origin}, {"same-origin"}, "#a"},
       "not from the callback page",
       false},
      {"another port",
       {PENDING, {"localhost:1"}, {"http://localhost:1"}, {}, "#a"},
       "not from the callback page",
       false},
      {"a cross-site fetch", {PENDING, {host}, {origin}, {"cross-site"}, "#a"}, "not from the callback page", false},
      {"typed into the address bar", {PENDING, {host}, {origin}, {"none"}, "#a"}, "not from the callback page", false},
      {"two Hosts", {PENDING, {host, evil_host}, {origin}, {}, "#a"}, "not from the callback page", false},
      {"two Origins", {PENDING, {host}, {origin, evil_origin}, {}, "#a"}, "not from the callback page", false},
  };
  for (const bool signing_in : {false, true}) {
    for (auto c : cases) {
      SCOPED_TRACE(std::string(c.what) + (signing_in ? ", a sign-in under way" : ", none under way"));
      pending_.cancel();
      const std::string target = begin();
      if (!signing_in) pending_.cancel();
      std::string text(c.request.target);
      if (text.starts_with(PENDING)) text = target + text.substr(PENDING.size());
      if (text == UPPER) {
        text = target;
        std::transform(text.begin() + 15, text.end(), text.begin() + 15,
                       [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
      }
      c.request.target = text;
      const Screening screening = screen(c.request, PORT, pending_);
      EXPECT_EQ(screening.read_body, c.body_read);
      EXPECT_FALSE(screening.carries_signin && c.request.target != target);
      const AuthOutcome outcome = respond(c.request, PORT, pending_);
      EXPECT_EQ(outcome.status, 403u);
      EXPECT_EQ(outcome.body, "Forbidden");
      EXPECT_EQ(header_value(outcome, "Content-Type"), "text/plain; charset=UTF-8");
      EXPECT_EQ(outcome.headers.size(), 1u);
      EXPECT_FALSE(outcome.keep_alive);
      EXPECT_FALSE(outcome.hand_off);
      EXPECT_EQ(outcome.log_line, std::string("[Velnor] Auth completion refused: ") + c.why);
      EXPECT_EQ(pending_.pending(), signing_in) << "a refusal leaves the user's sign-in under way";
    }
  }
}

TEST_F(AuthExchangeTest, TheCallbackPageMayNameItselfByEitherLoopbackName) {
  const std::string target = begin();
  AuthRequest request{target, {"127.0.0.1:19543"}, {"http://127.0.0.1:19543"}, {}, "#access_token=a"};
  EXPECT_EQ(respond(request, PORT, pending_).status, 200u);
  const std::string again = begin();
  request = {again, {"LOCALHOST:19543"}, {"http://LocalHost:19543"}, {"same-origin"}, "#a"};  // names know no case
  EXPECT_EQ(respond(request, PORT, pending_).status, 200u);
}

TEST(AuthExchangeBody, AFragmentACodeOrNothing) {
  struct Case {
    std::string_view body;
    bool accepted;
  } cases[] = {
      {"", true},
      {"#", true},
      {"#access_token=a&refresh_token=b", true},
      {"#a b/c?d#e", true},  // everything after "#" stays in the fragment
      {"?code=abc", true},
      {"?code=A-b_c.d~e%2F", true},
      {"?code=", false},
      {"?code=a&state=b", false},
      {"?code=a#b", false},
      {"?code=a b", false},
      {"?codex=a", false},
      {"?state=a&code=b", false},
      {"/../x", false},
      {"x#access_token=a", false},
      {" #a", false},
      {"#\xC0\xAF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_completion_body(c.body), c.accepted) << testing::PrintToString(c.body);
}

}  // namespace
}  // namespace velnor::signin
