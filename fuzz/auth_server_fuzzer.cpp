// Fuzzes the auth callback server's transport: the input is the raw bytes a client sends on one
// connection (one request, several pipelined ones, or garbage), and the real connection handling
// serves them over a socketpair. The answer's rules are fuzzed at full speed on their own
// (auth_exchange_fuzzer.cpp); this target is for the parser, the limits, the deadlines and the way
// the connection carries the exchange's decisions out. Every "{value}" in the input stands for the
// value of the run's sign-in (a pending one, or one already cancelled), which no input can know.
// What must hold for every input:
// - the server never crashes, and ends the connection by itself once the client has sent all;
// - every answer is a well-formed HTTP/1.x response with one of the statuses the server uses;
// - a completion is handed off only when the server acknowledges one (one JSON answer per
//   hand-off), only while a sign-in is pending, at most once for it, and only the body of the
//   first request that is due: to "/auth/complete/" and the pending value, whose head names this
//   server's own page (exactly one Host, localhost:PORT or 127.0.0.1:PORT; exactly one Origin,
//   http:// and one of those; Sec-Fetch-Site absent or exactly one "same-origin"), whose body
//   arrived whole and well framed and is a fragment or a code. Such a completion sent first,
//   within the limits, is taken. Each input is served twice: once with a sign-in cancelled
//   (nothing may be handed off) and once with one just started;
// - whoever has not the value learns nothing: when nothing is handed off, the answers are the
//   same bytes whether or not a sign-in is pending;
// - no other route reads a body, and a completion that is not taken ends the connection: after
//   the answer to such a request, nothing is answered.
// The requests are read back from the input independently, with a permissive reading (no
// limits), so whatever the server does must agree with what that reading finds.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "signin/auth_exchange.hpp"
#include "signin/auth_server.hpp"
#include "signin/pending_signin.hpp"
#include "signin/signin.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using velnor::signin::AUTH_SERVER_PORT;

constexpr std::string_view VALUE_MARK = "{value}";

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(detail.size(), 2000)), detail.data());
  std::abort();
}

// Small limits, so that the fuzzer reaches them with inputs of a few kilobytes.
velnor::signin::AuthServerLimits fuzz_limits() {
  velnor::signin::AuthServerLimits limits;
  limits.max_body_bytes = 4096;
  limits.max_header_bytes = 4096;
  limits.header_timeout = std::chrono::milliseconds(5000);
  limits.phase_timeout = std::chrono::milliseconds(5000);
  limits.linger_timeout = std::chrono::milliseconds(500);
  return limits;
}

// Writes everything (until the server stops reading), then half-closes, and reads every answer
// until the server closes. Non-blocking both ways, so neither side can wait on the other.
std::string talk(int fd, std::string_view request) {
  std::string answers;
  std::size_t sent = 0;
  bool writing = true;
  char chunk[16384];
  for (;;) {
    if (writing && sent == request.size()) {
      ::shutdown(fd, SHUT_WR);
      writing = false;
    }
    pollfd p{fd, static_cast<short>(POLLIN | (writing ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 10'000) <= 0) broken("the server neither reads nor answers", request);
    if (writing && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) writing = false;  // the server closed
    }
    if (p.revents & (POLLIN | POLLERR | POLLHUP)) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n > 0) answers.append(chunk, static_cast<std::size_t>(n));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
  }
  ::close(fd);
  return answers;
}

bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
  for (std::string_view a : allowed) {
    if (beast::iequals(value, a)) return true;
  }
  return false;
}

// The security rule, written from what the callback page's fetch sends: exactly one Host and one
// Origin naming this server, and if Sec-Fetch-Site is sent, once, "same-origin".
bool names_only_our_page(const http::fields& fields) {
  const std::string port = std::to_string(AUTH_SERVER_PORT);
  std::size_t hosts = 0, origins = 0, sites = 0;
  for (const auto& field : fields) {
    const std::string_view name = field.name_string(), value = field.value();
    if (beast::iequals(name, "Host")) {
      ++hosts;
      if (!one_of(value, {"localhost:" + port, "127.0.0.1:" + port})) return false;
    } else if (beast::iequals(name, "Origin")) {
      ++origins;
      if (!one_of(value, {"http://localhost:" + port, "http://127.0.0.1:" + port})) return false;
    } else if (beast::iequals(name, "Sec-Fetch-Site")) {
      ++sites;
      if (!one_of(value, {"same-origin"})) return false;
    }
  }
  return hosts == 1 && origins == 1 && sites <= 1;
}

struct Reading {
  // The completion the server is to take, if any: the first request that is due.
  bool due = false;
  std::string due_body;
  bool due_first = false;  // it is the first request of the input
  // The most answers the server may give: up to the first request that ends the connection (a
  // completion not taken, or a request elsewhere that announces a body), or one for a head
  // that is not a request. Unbounded when there is none.
  std::size_t max_answers = std::numeric_limits<std::size_t>::max();
};

Reading read_requests(std::string_view input, std::string_view value, bool signing_in) {
  Reading reading;
  const std::string completion = "/auth/complete/" + std::string(value);
  std::size_t requests = 0;
  std::size_t pos = 0;
  while (pos < input.size()) {
    http::request_parser<http::string_body> parser;
    parser.header_limit(std::numeric_limits<std::uint32_t>::max());
    // No body can be longer than the input; a larger declared length is not a whole request,
    // and taken at its word it would have the body set aside that much memory.
    parser.body_limit(input.size());
    parser.eager(true);
    beast::error_code ec;
    for (;;) {
      if (pos == input.size()) {
        parser.put_eof(ec);  // the client is done: a body still owed is cut off
        break;
      }
      const std::size_t n = parser.put(boost::asio::buffer(input.data() + pos, input.size() - pos), ec);
      pos += n;
      if (ec == http::error::need_more) {
        if (n == 0) {
          parser.put_eof(ec);
          break;
        }
        ec = {};
        continue;
      }
      if (ec || parser.is_done()) break;
    }
    if (!parser.is_header_done()) {
      reading.max_answers = requests + 1;  // a 400 or 431, or nothing
      break;
    }
    ++requests;
    const auto& request = parser.get();
    const std::string_view target = request.target();
    if (target.substr(0, 14) == "/auth/complete") {
      if (signing_in && !reading.due && target == completion && names_only_our_page(request) && parser.is_done() &&
          velnor::signin::is_completion_body(request.body())) {
        reading.due = true;
        reading.due_body = request.body();
        reading.due_first = requests == 1;
        continue;
      }
      reading.max_answers = requests;
      break;
    }
    const auto length = parser.content_length();
    if (parser.chunked() || (length && *length > 0)) {
      reading.max_answers = requests;
      break;
    }
    if (!parser.is_done()) break;
  }
  return reading;
}

struct Answers {
  std::size_t final = 0;         // answers other than the interim 100
  std::size_t acknowledged = 0;  // those acknowledging a completion (the only JSON bodies)
};

// Checks that `answers` is a run of well-formed responses, and counts them.
Answers count_answers(std::string_view answers) {
  Answers counted;
  std::size_t& acknowledged = counted.acknowledged;
  std::size_t pos = 0;
  while (pos < answers.size()) {
    http::response_parser<http::empty_body> parser;
    parser.skip(true);  // the body is checked below by hand: HEAD answers leave it out
    beast::error_code ec;
    const std::size_t n = parser.put(boost::asio::buffer(answers.data() + pos, answers.size() - pos), ec);
    if (ec || !parser.is_header_done()) broken("malformed answer", answers.substr(pos));
    pos += n;
    const auto& response = parser.get();
    switch (response.result_int()) {
      case 100:
      case 200:
      case 400:
      case 403:
      case 404:
      case 413:
      case 431: break;
      default: broken("unexpected status", answers.substr(pos - n));
    }
    if (response.result_int() == 100) continue;
    ++counted.final;
    const auto length = parser.content_length();
    if (!length) broken("answer without a length", answers.substr(pos - n));
    const bool body_left_out = pos == answers.size() || answers.substr(pos, 7) == "HTTP/1.";
    if (!body_left_out) {
      if (answers.size() - pos < *length) broken("answer shorter than its length", answers.substr(pos - n));
      pos += *length;
    }
    const auto type = response.find(http::field::content_type);
    if (type != response.end() && type->value() == "application/json") ++acknowledged;
  }
  return counted;
}

// The input with every mark replaced by the sign-in's value.
std::string with_value(std::string_view input, std::string_view value) {
  std::string out;
  out.reserve(input.size());
  std::size_t from = 0;
  for (std::size_t at; (at = input.find(VALUE_MARK, from)) != std::string_view::npos; from = at + VALUE_MARK.size()) {
    out.append(input, from, at - from);
    out.append(value);
  }
  out.append(input, from);
  return out;
}

struct Served {
  std::string answers;
  std::size_t handed_off = 0;
};

Served serve_and_check(std::string_view raw, bool signing_in) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();

  velnor::signin::PendingSignin pending;
  auto started = pending.start();
  if (!started) std::abort();
  if (!signing_in) pending.cancel();
  const std::string input = with_value(raw, *started);

  auto [sender, receiver] = velnor::make_channel<std::string>();
  Served served;
  std::thread client([&] { served.answers = talk(fds[0], input); });
  const auto limits = fuzz_limits();
  velnor::signin::serve_connection(fds[1], AUTH_SERVER_PORT, std::move(sender), pending, limits);
  client.join();

  std::vector<std::string> handed_off;
  while (auto fragment = receiver.receive()) handed_off.push_back(std::move(*fragment));
  served.handed_off = handed_off.size();

  const Answers counted = count_answers(served.answers);
  if (counted.acknowledged != handed_off.size()) {
    broken("hand-offs and acknowledged completions differ", input);
  }
  if (handed_off.size() > (signing_in ? 1u : 0u)) {
    broken(signing_in ? "one sign-in handed off more than once" : "handed off with no sign-in", input);
  }
  if (pending.pending() != (signing_in && handed_off.empty())) {
    broken(handed_off.empty() ? "a refusal ended the sign-in" : "the sign-in was not ended", input);
  }
  const Reading reading = read_requests(input, *started, signing_in);
  if (counted.final > reading.max_answers) {
    broken("answered past a request that ends the connection", input);
  }
  if (!handed_off.empty() && (!reading.due || handed_off.front() != reading.due_body)) {
    broken("handed off what is not the body of the completion due", handed_off.front());
  }
  if (reading.due_first && handed_off.empty() &&
      input.size() <= std::min(limits.max_header_bytes, limits.max_body_bytes)) {
    broken("the completion due, sent first and within the limits, was not taken", input);
  }
  return served;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const Served without = serve_and_check(input, false);
  const Served with = serve_and_check(input, true);
  if (with.handed_off == 0 && with.answers != without.answers) {
    broken("the answers tell whether a sign-in is pending",
           with.answers + "\n---- with none pending:\n" + without.answers);
  }
  return 0;
}
