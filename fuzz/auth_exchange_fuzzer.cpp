// Fuzzes the callback server's answer itself (signin/auth_exchange.hpp), with no socket and no
// thread: each input is one request as the server has read it, answered under every form the
// sign-in state takes. Three states are built for each input: none pending (never started,
// cancelled, completed or expired, as the input says), one pending whose value the request is
// built from (started as long ago as the input says, so fresh or expired), and one pending that
// the request does not carry. Every sign-in's value comes from the system's random source and its
// clock is the fuzzer's. What must hold for every input:
// - A completion is handed off exactly when it is due: the sign-in is pending and fresh (started
//   less than its lifetime ago), the target is "/auth/complete/" and that sign-in's value and
//   nothing else, the head names the callback page (one Host, localhost:PORT or 127.0.0.1:PORT;
//   one Origin, http:// and one of those; Sec-Fetch-Site absent or one "same-origin"; names
//   without case), and the body is a completion body (so one that is not is never handed off).
//   Then the hand-off is the body, the body was to be read, the sign-in is no longer pending, and
//   the same request again is refused; otherwise the sign-in is as it was.
// - Nothing tells whether a sign-in is pending: every answer that hands nothing off (status,
//   headers in order, body, keep_alive) is, byte for byte, the answer to the same request with
//   none pending; screen()'s read_body is the same in every state, and is true only for a
//   completion whose head names the callback page. Every refused completion is a 403 that ends
//   the connection.
// - No secret in a log line. A line may tell the body's form ("#" or "?code=") and its length,
//   nothing else of the body, and nothing of the target after its first 15 bytes (the
//   "/auth/complete/" of a completion). The rule checked: every line is the very line written for
//   the request's twin, the same request but with every byte of the body after its form's marker
//   and every byte of the target from the 16th on replaced by a different byte of the same kind
//   (a hex digit by another, a code character by another, ...), answered with the gate's answers
//   to the request replayed. The twin goes through every check the same way, so a line that
//   carried even one of those bytes would differ from the twin's. Besides, no line holds 8
//   consecutive characters of any sign-in's value.
//
// Input, field by field. A field past the end reads as 0 or as empty, so every prefix of an input
// is an input too, and the empty input is the genuine completion with an empty body.
//   byte     shape: bits 0-1, the value in the target (0 the pending one, 1 the pending one
//            changed, 2 text of the input, 3 none); bits 2-3, what comes before it (0
//            "/auth/complete/", 1 "/auth/complete", 2 "/auth/callback/", 3 text of the input);
//            bits 4-5, how the body begins (0 as it is, 1 "#", 2 "?code=", 3 "#access_token=");
//            bits 6-7, how the state with none pending came about (0 no sign-in ever started,
//            1 cancelled, 2 completed, 3 expired)
//   byte     how long ago the sign-in was started: 0 just now, 1 one tick short of its lifetime,
//            2 exactly its lifetime, 3 one tick past it, n > 3 n/128 of it
//   2 bytes  the server's port, big-endian (0 for 19543)
//   if the value is changed: a byte for how (0 a character's bits flipped, then a byte for the
//            position and one for the mask; 1 cut short, then a byte for the length; 2 text
//            appended; 3 upper case)
//   if the value is text: text (a length byte and that many bytes)
//   if what comes before is text: text
//   text     what follows the value
//   Host, Origin and Sec-Fetch-Site in turn: a byte n for (n + 1) % 4 values, then for each a
//            byte choosing from that header's list in read_draft, or text after the list's end
//   the rest: the body, after its beginning
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "signin/auth_exchange.hpp"
#include "signin/pending_signin.hpp"

namespace {

using velnor::signin::AuthOutcome;
using velnor::signin::AuthRequest;
using velnor::signin::CompletionGate;
using velnor::signin::PendingSignin;
using velnor::signin::Route;
using velnor::signin::Screening;
using Clock = PendingSignin::Clock;

constexpr std::string_view COMPLETE = "/auth/complete/";
constexpr std::uint16_t USUAL_PORT = 19543;

void print_escaped(const char* label, std::string_view text) {
  std::fprintf(stderr, "  %s: \"", label);
  for (const char c : text.substr(0, 2000)) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\') {
      std::fputc(c, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", u);
    }
  }
  std::fputs("\"\n", stderr);
}

[[noreturn]] void broken(const char* what, const AuthRequest& request, std::string_view detail = {}) {
  std::fprintf(stderr, "%s\n", what);
  print_escaped("target", request.target);
  for (auto h : request.hosts) print_escaped("Host", h);
  for (auto o : request.origins) print_escaped("Origin", o);
  for (auto s : request.fetch_sites) print_escaped("Sec-Fetch-Site", s);
  print_escaped("body", request.body);
  if (!detail.empty()) print_escaped("detail", detail);
  std::abort();
}

// The input, read field by field; past its end every field reads as zero or empty.
class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  std::uint8_t byte() {
    if (data_.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(data_.front());
    data_.remove_prefix(1);
    return b;
  }
  std::string_view text() {
    const std::size_t n = std::min<std::size_t>(byte(), data_.size());
    const std::string_view t = data_.substr(0, n);
    data_.remove_prefix(n);
    return t;
  }
  std::string_view rest() { return std::exchange(data_, {}); }

 private:
  std::string_view data_;
};

Clock::duration since_start(std::uint8_t n) {
  constexpr Clock::duration life = PendingSignin::LIFETIME;
  constexpr Clock::duration tick{1};
  switch (n) {
    case 0: return Clock::duration::zero();
    case 1: return life - tick;
    case 2: return life;
    case 3: return life + tick;
    default: return life * n / 128;
  }
}

// Picks one of `choices`, or text of the input in the place after the last.
std::string pick(Reader& in, std::initializer_list<std::string> choices) {
  const std::size_t n = in.byte() % (choices.size() + 1);
  if (n == choices.size()) return std::string(in.text());
  return *(choices.begin() + n);
}

// One input read: everything a request is made of except the pending sign-in's value, which
// is known only once that sign-in is started.
struct Draft {
  enum class ValueForm { pending, changed, text, none } value_form{};
  std::uint8_t change = 0, change_at = 0, change_mask = 0;
  std::string value_text, prefix, suffix, body;
  unsigned none_history = 0;
  Clock::duration since_start{};
  std::uint16_t port = USUAL_PORT;
  std::vector<std::string> hosts, origins, fetch_sites;

  std::string target(std::string value) const {
    switch (value_form) {
      case ValueForm::pending: break;
      case ValueForm::changed:
        switch (change % 4) {
          case 0: value[change_at % value.size()] ^= static_cast<char>(change_mask ? change_mask : 1); break;
          case 1: value.resize(change_at % value.size()); break;
          case 2: value += value_text; break;
          case 3:
            std::transform(value.begin(), value.end(), value.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            break;
        }
        break;
      case ValueForm::text: value = value_text; break;
      case ValueForm::none: value.clear(); break;
    }
    return prefix + value + suffix;
  }
};

Draft read_draft(std::string_view data) {
  Reader in(data);
  Draft d;
  const std::uint8_t shape = in.byte();
  d.value_form = static_cast<Draft::ValueForm>(shape & 3);
  d.none_history = (shape >> 6) & 3;
  d.since_start = since_start(in.byte());
  const unsigned high = in.byte();
  const unsigned port = (high << 8) | in.byte();
  d.port = port == 0 ? USUAL_PORT : static_cast<std::uint16_t>(port);
  if (d.value_form == Draft::ValueForm::changed) {
    d.change = in.byte();
    switch (d.change % 4) {
      case 0:
        d.change_at = in.byte();
        d.change_mask = in.byte();
        break;
      case 1: d.change_at = in.byte(); break;
      case 2: d.value_text = in.text(); break;
      default: break;
    }
  }
  if (d.value_form == Draft::ValueForm::text) d.value_text = in.text();
  switch ((shape >> 2) & 3) {
    case 0: d.prefix = COMPLETE; break;
    case 1: d.prefix = "/auth/complete"; break;
    case 2: d.prefix = "/auth/callback/"; break;
    case 3: d.prefix = in.text(); break;
  }
  d.suffix = in.text();

  const std::string p = std::to_string(d.port), q = std::to_string(static_cast<std::uint16_t>(d.port + 1));
  for (unsigned n = (in.byte() + 1u) % 4; n > 0; --n) {
    d.hosts.push_back(pick(in, {"localhost:" + p, "127.0.0.1:" + p, "LocalHost:" + p, "localhost:" + q, "localhost",
                                "[::1]:" + p, "evil.example:" + p}));
  }
  for (unsigned n = (in.byte() + 1u) % 4; n > 0; --n) {
    d.origins.push_back(
        pick(in, {"http://localhost:" + p, "http://127.0.0.1:" + p, "HTTP://LOCALHOST:" + p, "https://localhost:" + p,
                  "http://localhost:" + q, "null", "http://evil.example:" + p, "http://localhost:" + p + "/"}));
  }
  for (unsigned n = (in.byte() + 1u) % 4; n > 0; --n) {
    d.fetch_sites.push_back(pick(in, {"same-origin", "Same-Origin", "same-site", "cross-site", "none"}));
  }
  constexpr std::string_view BEGINNINGS[] = {"", "#", "?code=", "#access_token="};
  d.body = std::string(BEGINNINGS[(shape >> 4) & 3]) + std::string(in.rest());
  return d;
}

AuthRequest request_of(const Draft& d, const std::string& target) {
  AuthRequest r{target, {}, {}, {}, d.body};
  for (const auto& h : d.hosts) r.hosts.push_back(h);
  for (const auto& o : d.origins) r.origins.push_back(o);
  for (const auto& s : d.fetch_sites) r.fetch_sites.push_back(s);
  return r;
}

bool same_text_without_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// The rule for the head, read from what the genuine callback page's fetch sends.
bool names_callback_page(const AuthRequest& r, std::uint16_t port) {
  const std::string p = std::to_string(port);
  const auto one = [](const std::vector<std::string_view>& values, std::initializer_list<std::string> allowed) {
    return values.size() == 1 && std::any_of(allowed.begin(), allowed.end(), [&](const std::string& a) {
             return same_text_without_case(values[0], a);
           });
  };
  return one(r.hosts, {"localhost:" + p, "127.0.0.1:" + p}) &&
         one(r.origins, {"http://localhost:" + p, "http://127.0.0.1:" + p}) &&
         (r.fetch_sites.empty() || one(r.fetch_sites, {"same-origin"}));
}

// The questions an answer asked the gate, and the gate's answers, in order: `respond` asks one
// at most, so a few places are plenty.
struct Questions {
  std::array<std::pair<char, bool>, 4> asked{};
  std::size_t count = 0;
  bool operator==(const Questions& other) const {
    return count == other.count && std::equal(asked.begin(), asked.begin() + count, other.asked.begin());
  }
};

// Passes every question on to the real gate and notes the answers, for the twin.
class Recorder final : public CompletionGate {
 public:
  Recorder(CompletionGate& gate, const AuthRequest& request) : gate_(gate), request_(request) {}
  bool expects(std::string_view value) override { return note('e', gate_.expects(value)); }
  bool take(std::string_view value) override { return note('t', gate_.take(value)); }
  const Questions& questions() const { return questions_; }

 private:
  bool note(char question, bool answer) {
    if (questions_.count == questions_.asked.size())
      broken("the gate was asked over and over for one request", request_);
    questions_.asked[questions_.count++] = {question, answer};
    return answer;
  }
  CompletionGate& gate_;
  const AuthRequest& request_;
  Questions questions_;
};

// Answers the twin as the real gate answered the request, and checks it is asked the same.
class Replay final : public CompletionGate {
 public:
  Replay(const Questions& questions, const AuthRequest& request) : questions_(questions), request_(request) {}
  bool expects(std::string_view) override { return next('e'); }
  bool take(std::string_view) override { return next('t'); }
  bool done() const { return next_ == questions_.count; }

 private:
  bool next(char question) {
    if (next_ == questions_.count || questions_.asked[next_].first != question)
      broken("the twin asked the gate other questions than the request did", request_);
    return questions_.asked[next_++].second;
  }
  const Questions& questions_;
  const AuthRequest& request_;
  std::size_t next_ = 0;
};

// Every byte of the target from the 16th on, replaced by another that makes the same value or
// the same non-value: a lower-case hex digit by the next one, anything else by a non-digit.
std::string twin_target(std::string_view target) {
  constexpr std::string_view HEX = "0123456789abcdef";
  std::string twin(target);
  for (std::size_t i = COMPLETE.size(); i < twin.size(); ++i) {
    const auto at = HEX.find(twin[i]);
    twin[i] = at != std::string_view::npos ? HEX[(at + 1) % HEX.size()] : (twin[i] == 'x' ? 'y' : 'x');
  }
  return twin;
}

bool code_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%';
}

// Every byte of the body after its form's marker, replaced by another that keeps the form: in
// a well-formed fragment or code by 'a' or 'b'; elsewhere by a byte that keeps it ill-formed.
std::string twin_body(std::string_view body) {
  std::string twin(body);
  const auto fill = [&](std::size_t from, char usual, char instead) {
    for (std::size_t i = from; i < twin.size(); ++i) twin[i] = twin[i] == usual ? instead : usual;
  };
  constexpr std::string_view CODE = "?code=";
  if (body.starts_with('#')) {
    if (velnor::signin::is_valid_utf8(body.substr(1))) {
      fill(1, 'a', 'b');
    } else {
      fill(1, '\xFF', '\xFE');
    }
  } else if (body.starts_with(CODE)) {
    if (std::all_of(body.begin() + CODE.size(), body.end(), code_character)) {
      fill(CODE.size(), 'a', 'b');
    } else {
      fill(CODE.size(), '!', '"');
    }
  } else {
    fill(0, '\xFF', '\xFE');
  }
  return twin;
}

// The answer as the client receives it (the HTTP layer adds only what follows from these).
bool same_as_sent(const AuthOutcome& a, const AuthOutcome& b) {
  return a.status == b.status && a.keep_alive == b.keep_alive && a.body == b.body &&
         std::equal(a.headers.begin(), a.headers.end(), b.headers.begin(), b.headers.end(),
                    [](const auto& x, const auto& y) { return x.name == y.name && x.value == y.value; });
}

// The same, as text for a report.
std::string as_sent(const AuthOutcome& o) {
  std::string text = std::to_string(o.status) + (o.keep_alive ? " keep-alive" : " close");
  for (const auto& h : o.headers) text += " [" + std::string(h.name) + ": " + std::string(h.value) + "]";
  return text + " " + std::to_string(o.body.size()) + " bytes: " + std::string(o.body.substr(0, 200));
}

void expect_same_answer(const AuthOutcome& with_none, const AuthOutcome& other, const char* what,
                        const AuthRequest& request) {
  if (!same_as_sent(with_none, other))
    broken(what, request, "with none pending: " + as_sent(with_none) + " | otherwise: " + as_sent(other));
}

struct Asked {
  Screening screening;
  AuthOutcome outcome;
};

class Check {
 public:
  Check(const AuthRequest& request, std::uint16_t port, std::initializer_list<std::string_view> values)
      : request_(request), port_(port), values_(values) {
    twin_target_ = twin_target(request.target);
    twin_body_ = twin_body(request.body);
    twin_ = request;
    twin_.target = twin_target_;
    twin_.body = twin_body_;
    if (velnor::signin::is_completion_body(twin_body_) != velnor::signin::is_completion_body(request.body))
      broken("the twin's body has another form than the body: this fuzzer's reading of the forms is out of date",
             request, twin_body_);
  }

  // screen() and respond() as the server asks them, and the line the answer comes with.
  Asked ask(CompletionGate& gate) {
    Asked asked{velnor::signin::screen(request_, port_, gate), {}};
    asked.outcome = answer(gate);
    return asked;
  }

  AuthOutcome answer(CompletionGate& gate) {
    Recorder recorder(gate, request_);
    AuthOutcome outcome = velnor::signin::respond(request_, port_, recorder);
    if (outcome.log_line) check_line(*outcome.log_line, recorder.questions());
    if (outcome.status != 200 && outcome.status != 403 && outcome.status != 404)
      broken("an answer with a status the exchange does not give", request_, as_sent(outcome));
    if (outcome.hand_off && !velnor::signin::is_completion_body(*outcome.hand_off))
      broken("handed off a body that is not a completion body", request_);
    if (velnor::signin::route_for(request_.target) == Route::complete && !outcome.hand_off &&
        (outcome.status != 403 || outcome.keep_alive))
      broken("a refused completion that is not a 403 ending the connection", request_, as_sent(outcome));
    return outcome;
  }

 private:
  void check_line(const std::string& line, const Questions& questions) {
    // The answer is a function of the request and the gate's answers alone: a twin answered
    // with the same answers once says the same every time.
    const std::optional<std::string>* twin_line = nullptr;
    for (const auto& [asked, said] : twin_lines_) {
      if (asked == questions) twin_line = &said;
    }
    if (!twin_line) {
      Replay replay(questions, request_);
      std::optional<std::string> said = velnor::signin::respond(twin_, port_, replay).log_line;
      if (!replay.done()) broken("the twin asked the gate fewer questions than the request did", request_);
      twin_lines_.emplace_back(questions, std::move(said));
      twin_line = &twin_lines_.back().second;
    }
    if (*twin_line != line)
      broken("a log line carries text of the body or of the target", request_,
             line + " | the twin's: " + twin_line->value_or("(none)"));
    constexpr std::size_t RUN = 8;
    for (const std::string_view value : values_) {
      for (std::size_t i = 0; i + RUN <= value.size(); ++i) {
        if (line.find(value.substr(i, RUN)) != std::string::npos)
          broken("a log line carries part of a sign-in's value", request_, line);
      }
    }
  }

  const AuthRequest& request_;
  std::uint16_t port_;
  std::vector<std::string_view> values_;
  std::string twin_target_, twin_body_;
  AuthRequest twin_;
  std::vector<std::pair<Questions, std::optional<std::string>>> twin_lines_;
};

// A sign-in state on a clock of the fuzzer's own.
struct State {
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(24);
  PendingSignin gate{[this] { return now; }};
  std::string value;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void start() {
    auto started = gate.start();
    if (!started) {
      std::fprintf(stderr, "no sign-in could be started: %s\n", started.error().c_str());
      std::abort();
    }
    value = std::move(*started);
  }
};

void run(std::string_view data) {
  const Draft draft = read_draft(data);

  State none, other, carried;
  switch (draft.none_history) {
    case 1:
      none.start();
      none.gate.cancel();
      break;
    case 2:
      none.start();
      if (!none.gate.take(none.value)) {
        std::fprintf(stderr, "a sign-in just started could not be completed\n");
        std::abort();
      }
      break;
    case 3:
      none.start();
      none.now += PendingSignin::LIFETIME;
      break;
    default: break;
  }
  other.start();
  carried.start();
  carried.now += draft.since_start;
  const bool fresh = draft.since_start < PendingSignin::LIFETIME;

  const std::string target = draft.target(carried.value);
  const AuthRequest request = request_of(draft, target);
  if (none.gate.pending() || !other.gate.pending() || carried.gate.pending() != fresh)
    broken("a sign-in's state is not what it was made to be", request);

  Check check(request, draft.port, {none.value, other.value, carried.value});
  const Asked with_none = check.ask(none.gate);
  const Asked with_other = check.ask(other.gate);
  const Asked with_carried = check.ask(carried.gate);

  if (with_none.outcome.hand_off) broken("handed off with no sign-in pending", request);
  if (with_other.outcome.hand_off) broken("handed off a completion of a sign-in not pending", request);
  if (with_none.screening.carries_signin || with_other.screening.carries_signin)
    broken("a request carrying no pending sign-in was taken for one", request);
  if (with_none.screening.read_body != with_other.screening.read_body ||
      with_none.screening.read_body != with_carried.screening.read_body)
    broken("whether the body is read tells whether a sign-in is pending", request);
  if (with_none.screening.read_body &&
      (velnor::signin::route_for(target) != Route::complete || !names_callback_page(request, draft.port)))
    broken("a body is read that is not a completion's from the callback page", request);
  expect_same_answer(with_none.outcome, with_other.outcome, "the answer tells whether a sign-in is pending", request);
  if (none.gate.pending() || !other.gate.pending()) broken("an answer changed a sign-in not taken", request);

  const bool carries = target == std::string(COMPLETE) + carried.value;
  const bool from_page = names_callback_page(request, draft.port);
  const bool well_formed = velnor::signin::is_completion_body(request.body);
  if (with_carried.screening.carries_signin != (fresh && carries && from_page))
    broken(with_carried.screening.carries_signin ? "taken for the pending sign-in's completion, which it is not"
                                                 : "the pending sign-in's completion was not known as such",
           request);

  const AuthOutcome& outcome = with_carried.outcome;
  if (!outcome.hand_off) {
    if (fresh && carries && from_page && well_formed) broken("the completion due was refused", request);
    expect_same_answer(with_none.outcome, outcome, "the answer tells whether a sign-in is pending", request);
    if (carried.gate.pending() != fresh) broken("a refusal changed the pending sign-in", request);
    return;
  }
  if (!fresh) broken("handed off the completion of an expired sign-in", request);
  if (!carries) broken("handed off a completion that does not carry the pending value", request);
  if (!from_page) broken("handed off a completion not from the callback page", request);
  if (*outcome.hand_off != request.body) broken("handed off something other than the body", request, *outcome.hand_off);
  if (!with_carried.screening.read_body) broken("handed off a body that was not to be read", request);
  if (carried.gate.pending()) broken("the sign-in is still pending after its completion", request);
  const AuthOutcome again = check.answer(carried.gate);
  if (again.hand_off) broken("one sign-in handed off twice", request);
  expect_same_answer(with_none.outcome, again, "a used sign-in's refusal differs from the refusal with none", request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
