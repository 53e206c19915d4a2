// Fuzzes the auth callback server's request handling: the input is the raw bytes a client sends
// on one connection (one request, several pipelined ones, or garbage), and the real connection
// handling serves them over a socketpair. What must hold for every input:
// - the server never crashes, and ends the connection by itself once the client has sent all;
// - every answer is a well-formed HTTP/1.x response with one of the statuses the server uses;
// - a fragment is handed off only for a completion the server acknowledges (one JSON answer
//   per hand-off), only from a request to "/auth/complete" whose Host, Origin and
//   Sec-Fetch-Site (when present) name this server's own page and whose body arrived whole and
//   well framed, and only with that body (empty when it is not UTF-8), in order;
// - only while a sign-in is under way, and at most once for it: each input is served twice,
//   once with no sign-in (nothing may be handed off) and once with one just started;
// - no other route reads a body: after the answer to such a request that announced one, the
//   connection ends, so nothing after it is answered.
// The requests are read back from the input independently, with a permissive reading (no
// limits), so whatever the server hands off must be among what that reading finds.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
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
#include "signin/auth_server.hpp"
#include "signin/pending_signin.hpp"
#include "signin/signin.hpp"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using velnor::signin::AUTH_SERVER_PORT;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(detail.size(), 2000)),
               detail.data());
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
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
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

// The security rule, written from what a browser sends: a page elsewhere names itself.
bool names_only_our_page(const http::fields& fields) {
  const std::string port = std::to_string(AUTH_SERVER_PORT);
  for (const auto& field : fields) {
    const std::string_view value = field.value();
    if (beast::iequals(field.name_string(), "Host") &&
        !one_of(value, {"localhost:" + port, "127.0.0.1:" + port})) {
      return false;
    }
    if (beast::iequals(field.name_string(), "Origin") &&
        !one_of(value, {"http://localhost:" + port, "http://127.0.0.1:" + port})) {
      return false;
    }
    if (beast::iequals(field.name_string(), "Sec-Fetch-Site") &&
        !one_of(value, {"same-origin", "none"})) {
      return false;
    }
  }
  return true;
}

bool is_utf8(std::string_view s) { return velnor::signin::is_valid_utf8(s); }

struct Reading {
  // The fragments the input could hand off, in order: the bodies of the complete, well-formed
  // completions that name only our page.
  std::vector<std::string> handoffs;
  // The most answers the server may give: up to the first request elsewhere that announces a
  // body, whose answer ends the connection. Unbounded when there is none.
  std::size_t max_answers = std::numeric_limits<std::size_t>::max();
};

Reading read_requests(std::string_view input) {
  Reading reading;
  std::vector<std::string>& found = reading.handoffs;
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
      const std::size_t n =
          parser.put(boost::asio::buffer(input.data() + pos, input.size() - pos), ec);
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
    if (!parser.is_header_done()) break;
    ++requests;
    const auto& request = parser.get();
    const std::string_view target = request.target();
    const bool completion = target.substr(0, 14) == "/auth/complete";
    if (parser.is_done() && completion && names_only_our_page(request)) {
      const std::string& body = request.body();
      found.push_back(is_utf8(body) ? body : std::string());
    }
    const auto length = parser.content_length();
    if (!completion && (parser.chunked() || (length && *length > 0))) {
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
    const std::size_t n =
        parser.put(boost::asio::buffer(answers.data() + pos, answers.size() - pos), ec);
    if (ec || !parser.is_header_done()) broken("malformed answer", answers.substr(pos));
    pos += n;
    const auto& response = parser.get();
    switch (response.result_int()) {
      case 100: case 200: case 400: case 403: case 404: case 413: case 431: break;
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

void serve_and_check(std::string_view input, bool signing_in) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();

  velnor::signin::PendingSignin pending;
  if (signing_in) pending.start();
  auto [sender, receiver] = velnor::make_channel<std::string>();
  std::string answers;
  std::thread client([&] { answers = talk(fds[0], input); });
  velnor::signin::serve_connection(fds[1], AUTH_SERVER_PORT, std::move(sender), pending,
                                   fuzz_limits());
  client.join();

  std::vector<std::string> handed_off;
  while (auto fragment = receiver.receive()) handed_off.push_back(std::move(*fragment));

  const Answers counted = count_answers(answers);
  if (counted.acknowledged != handed_off.size()) {
    broken("hand-offs and acknowledged completions differ", input);
  }
  if (handed_off.size() > (signing_in ? 1u : 0u)) {
    broken(signing_in ? "one sign-in handed off more than once" : "handed off with no sign-in",
           input);
  }
  if (!handed_off.empty() && pending.is_open()) broken("the sign-in was not ended", input);
  const Reading reading = read_requests(input);
  if (counted.final > reading.max_answers) {
    broken("answered past a body that was never to be read", input);
  }
  // Each hand-off must be, in order, one of the completions the input carries.
  std::size_t next = 0;
  for (const auto& fragment : handed_off) {
    while (next < reading.handoffs.size() && reading.handoffs[next] != fragment) ++next;
    if (next == reading.handoffs.size()) {
      broken("handed off what no acceptable completion carried", fragment);
    }
    ++next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  serve_and_check(input, false);
  serve_and_check(input, true);
  return 0;
}
