// The auth callback server over real loopback sockets: the exchange's answers on the wire, what
// reaches the hand-off channel and when, bodies read whole or refused, the body limit, the
// connection cap and deadlines, and that no client can hold up another. Which completions are
// taken is the exchange's rule, tried request by request in auth_exchange_test.cpp.
#include "signin/auth_server.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "signin/signin.hpp"
#include "signin/start.hpp"

namespace velnor::embedded {
extern const std::string_view CALLBACK_PAGE_ES;
extern const std::string_view CALLBACK_PAGE_EN;
}  // namespace velnor::embedded

namespace velnor::signin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using namespace std::chrono_literals;

constexpr std::string_view OK_BODY = R"({"ok": true})";
constexpr std::string_view REFUSED_LINE = "[Velnor] Auth completion refused: not the sign-in in progress\n";

// A bind refused because another program holds the port, in the system's own words: "in use" on
// Linux; on Windows also "access denied", which is what a port held exclusively answers.
bool held_port_text(const std::string& text, const std::string& before, std::string_view after = "") {
  auto said = [&](asio::error::basic_errors e) {
    return text == before + asio::error::make_error_code(e).message() + std::string(after);
  };
#ifdef _WIN32
  if (said(asio::error::access_denied)) return true;
#endif
  return said(asio::error::address_in_use);
}

struct Reply {
  unsigned status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::size_t count(std::string_view name) const {
    std::size_t n = 0;
    for (const auto& [k, v] : headers) n += beast::iequals(k, name) ? 1 : 0;
    return n;
  }
  std::string header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
      if (beast::iequals(k, name)) return v;
    }
    return {};
  }
};

// A blocking client that writes raw bytes, so that every byte of a request is the test's choice.
class Client {
 public:
  explicit Client(std::uint16_t port, std::string_view address = "127.0.0.1") {
    socket_.connect(tcp::endpoint(asio::ip::make_address(std::string(address)), port));
  }
  void send(std::string_view raw) { asio::write(socket_, asio::buffer(raw.data(), raw.size())); }
  // Half-close: the server sees the end of the request bytes and can still answer.
  void finish_sending() { socket_.shutdown(tcp::socket::shutdown_send); }
  Reply read(bool head = false) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(boost::none);
    parser.skip(head);
    http::read(socket_, buffer_, parser);
    Reply reply;
    auto& message = parser.get();
    reply.status = message.result_int();
    for (const auto& field : message) {
      reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    reply.body = message.body();
    return reply;
  }
  Reply exchange(std::string_view raw, bool head = false) {
    send(raw);
    return read(head);
  }
  // True when the server closed the connection (after any answer already read).
  bool closed_by_server() {
    char byte;
    beast::error_code ec;
    if (buffer_.size() > 0) return false;
    socket_.read_some(asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_{io_};
  beast::flat_buffer buffer_;
};

std::string request(std::string_view method, std::string_view target, std::string_view headers,
                    std::string_view body = {}, bool with_length = true) {
  std::string raw;
  raw.append(method).append(" ").append(target).append(" HTTP/1.1\r\n").append(headers);
  if (with_length && (!body.empty() || method == "POST" || method == "PUT")) {
    raw.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  }
  raw.append("\r\n").append(body);
  return raw;
}

class AuthServerTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void TearDown() override { stop(); }

  void start(AuthServerLimits limits) {
    auto [tx, rx] = make_channel<std::string>();
    receiver_.emplace(std::move(rx));
    auto bound = AuthServer::bind("127.0.0.1", 0, std::move(tx), pending_, limits);
    ASSERT_TRUE(bound) << bound.error().message;
    server_ = std::move(*bound);
    thread_ = std::thread([server = server_.get()] { server->run(); });
  }
  void stop() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
  }
  void restart(AuthServerLimits limits) {
    stop();
    start(limits);
  }

  std::uint16_t port() const { return server_->port(); }
  std::string host() const { return "Host: localhost:" + std::to_string(port()) + "\r\n"; }
  // The headers the genuine callback page's fetch carries (as a browser sends them).
  std::string page_headers() const {
    const std::string p = std::to_string(port());
    return "Host: localhost:" + p + "\r\nOrigin: http://localhost:" + p +
           "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: text/plain;charset=UTF-8\r\n";
  }

  // Starts a sign-in and gives the target its completion is posted to.
  std::string begin() {
    auto value = pending_.start();
    EXPECT_TRUE(value);
    return "/auth/complete/" + (value ? *value : std::string());
  }

  // The next fragment on the channel. Completions are handed off before they are answered, so
  // after an answer has been read its fragment is already there.
  std::string next_fragment() {
    auto item = receiver_->receive();
    EXPECT_TRUE(item.has_value());
    return item.value_or("<channel closed>");
  }
  // Proves that nothing was handed off since the last fragment taken: a marker completion sent
  // now must be the very next item.
  void expect_nothing_handed_off() {
    const std::string target = begin();
    Client client(port());
    auto reply = client.exchange(request("POST", target, page_headers(), "#marker"));
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(next_fragment(), "#marker");
  }

  // The sign-in the program would have started, on a clock the test moves.
  std::atomic<std::int64_t> elapsed_ms_{0};
  const PendingSignin::Clock::time_point epoch_ = PendingSignin::Clock::now();
  PendingSignin pending_{[this] { return epoch_ + std::chrono::milliseconds(elapsed_ms_.load()); }};
  std::optional<Receiver<std::string>> receiver_;
  std::unique_ptr<AuthServer> server_;
  std::thread thread_;
};

TEST_F(AuthServerTest, CarriesTheExchangesAnswersOntoTheWire) {
  Client client(port());  // one kept-alive connection for all of them
  const Reply page = client.exchange(request("GET", "/auth/callback/" + std::string(64, 'a'), host()));
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.count("Content-Type"), 1u);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page.header("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_EQ(page.header("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(page.header("Cache-Control"), "no-store");
  EXPECT_EQ(page.body, embedded::CALLBACK_PAGE_ES);

  const Reply missing = client.exchange(request("POST", "/favicon.ico", host()));
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, "Not Found");

  const std::string target = begin();
  testing::internal::CaptureStdout();
  const Reply done = client.exchange(request("POST", target, page_headers(), "?code=abc-123"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Velnor] Auth complete, hash length: 13\n");
  EXPECT_EQ(done.status, 200u);
  EXPECT_EQ(done.header("Content-Type"), "application/json");
  EXPECT_EQ(done.count("Access-Control-Allow-Origin"), 0u);
  EXPECT_EQ(done.body, OK_BODY);
  EXPECT_EQ(next_fragment(), "?code=abc-123");
  // Still in step after all three.
  EXPECT_EQ(client.exchange(request("GET", "/", host())).body, "Not Found");
}

// The language the browser sends in its head, on one line or several, picks the page.
TEST_F(AuthServerTest, ServesThePageInTheLanguageTheBrowserAsksFor) {
  Client client(port());
  const std::string target = "/auth/callback/" + std::string(64, 'a');
  EXPECT_EQ(client.exchange(request("GET", target, host() + "Accept-Language: en-GB,en;q=0.9\r\n")).body,
            embedded::CALLBACK_PAGE_EN);
  EXPECT_EQ(client.exchange(request("GET", target, host() + "Accept-Language: de\r\nAccept-Language: en\r\n")).body,
            embedded::CALLBACK_PAGE_EN);
  const Reply spanish = client.exchange(request("GET", target, host() + "Accept-Language: es-MX\r\n"));
  EXPECT_EQ(spanish.body, embedded::CALLBACK_PAGE_ES);
  EXPECT_EQ(spanish.header("Content-Language"), "es");
  EXPECT_EQ(client.exchange(request("GET", target, host() + "Accept-Language: fr\r\n")).body,
            embedded::CALLBACK_PAGE_ES);
}

// The method is never looked at: what counts is who posts, for which sign-in, and what.
TEST_F(AuthServerTest, EveryMethodOnTheCompletionRouteIsACompletion) {
  for (const std::string method : {"POST", "PUT", "GET", "OPTIONS", "DELETE"}) {
    SCOPED_TRACE(method);
    const std::string target = begin();
    Client client(port());
    const Reply reply = client.exchange(request(method, target, page_headers(), "#access_token=" + method));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.count("Access-Control-Allow-Methods"), 0u);
    EXPECT_EQ(reply.count("Access-Control-Allow-Headers"), 0u);
    EXPECT_EQ(next_fragment(), "#access_token=" + method);
  }
}

TEST_F(AuthServerTest, LogsTheLengthInBytesAndNeverTheTokens) {
  const std::string body = "#access_token=\xC3\xB1\xE2\x86\x92";  // ñ→: 2 characters, 5 bytes
  const std::string target = begin();
  testing::internal::CaptureStdout();
  Client client(port());
  auto reply = client.exchange(request("POST", target, page_headers(), body));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(out, "[Velnor] Auth complete, hash length: 19\n");
  EXPECT_EQ(next_fragment(), body);
}

TEST_F(AuthServerTest, HeadGetsTheHeadersWithoutTheBody) {
  Client client(port());
  auto page = client.exchange(request("HEAD", "/auth/callback", host()), /*head=*/true);
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.header("Content-Length"), std::to_string(embedded::CALLBACK_PAGE_ES.size()));
  EXPECT_TRUE(page.body.empty());
  // A HEAD on the completion route is a completion with an empty body.
  const std::string target = begin();
  auto done = client.exchange(request("HEAD", target, page_headers()), /*head=*/true);
  EXPECT_EQ(done.status, 200u);
  EXPECT_EQ(done.header("Content-Length"), "12");
  EXPECT_EQ(next_fragment(), "");
  // The connection is still in step: the next answer is read whole.
  EXPECT_EQ(client.exchange(request("GET", "/", host())).body, "Not Found");
}

TEST_F(AuthServerTest, EachSignInTakesOneCompletionInOrder) {
  Client client(port());
  for (const char* fragment : {"#access_token=1", "#access_token=1", "#access_token=2"}) {
    const std::string target = begin();
    EXPECT_EQ(client.exchange(request("POST", target, page_headers(), fragment)).body, OK_BODY);
  }
  // Nothing is merged or de-duplicated.
  EXPECT_EQ(next_fragment(), "#access_token=1");
  EXPECT_EQ(next_fragment(), "#access_token=1");
  EXPECT_EQ(next_fragment(), "#access_token=2");

  // Pipelined behind one sign-in: the first completion is taken, the second refused.
  const std::string target = begin();
  Client piped(port());
  testing::internal::CaptureStdout();
  piped.send(request("POST", target, page_headers(), "#access_token=3") + request("GET", "/auth/callback", host()) +
             request("POST", target, page_headers(), "#access_token=4"));
  EXPECT_EQ(piped.read().body, OK_BODY);
  EXPECT_EQ(piped.read().body, embedded::CALLBACK_PAGE_ES);
  const Reply refused = piped.read();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Velnor] Auth complete, hash length: 15\n" + std::string(REFUSED_LINE));
  EXPECT_EQ(refused.status, 403u);
  EXPECT_TRUE(piped.closed_by_server());
  EXPECT_EQ(next_fragment(), "#access_token=3");
  expect_nothing_handed_off();
}

// A refusal must not tell a local program whether the user is signing in: the same bytes come
// back, and the body is read to its end (up to the cap) either way.
TEST_F(AuthServerTest, ARefusalReadsTheSameWhetherOrNotASignInIsUnderWay) {
  const std::string guessed = "/auth/complete/" + std::string(64, '5');
  auto raw_answer = [&] {
    Client client(port());
    client.send(request("POST", guessed, page_headers(), "#access_token=attacker"));
    client.finish_sending();
    const Reply reply = client.read();
    EXPECT_TRUE(client.closed_by_server());
    std::string text = std::to_string(reply.status) + "\n";
    for (const auto& [k, v] : reply.headers) text += k + ": " + v + "\n";
    return text + reply.body;
  };
  pending_.cancel();
  const std::string idle = raw_answer();
  (void)begin();
  const std::string signing_in = raw_answer();
  EXPECT_EQ(idle, signing_in);
  EXPECT_EQ(idle.substr(0, 4), "403\n");
  EXPECT_TRUE(pending_.pending()) << "a guess ends nobody's sign-in";

  // Refused on its head (it names no page): a body announced but never sent is not waited for.
  Client declared(port());
  testing::internal::CaptureStdout();
  const Reply reply =
      declared.exchange("POST " + begin() + " HTTP/1.1\r\n" + host() + "Content-Length: 1000000\r\n\r\n#access_token=");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Velnor] Auth completion refused: not from the callback page\n");
  EXPECT_EQ(reply.status, 403u);
  expect_nothing_handed_off();
}

// Two completions under way for one sign-in: the one whose body arrives whole first is taken.
TEST_F(AuthServerTest, OfTwoCompletionsUnderWayOnlyTheFirstWholeOneIsTaken) {
  const std::string target = begin();
  const std::string first = request("POST", target, page_headers(), "#access_token=1");
  const std::string second = request("POST", target, page_headers(), "#access_token=2");
  Client a(port());
  Client b(port());
  a.send(first.substr(0, first.size() - 1));
  b.send(second.substr(0, second.size() - 1));
  b.send(second.substr(second.size() - 1));
  EXPECT_EQ(b.read().status, 200u);
  testing::internal::CaptureStdout();
  a.send(first.substr(first.size() - 1));
  EXPECT_EQ(a.read().status, 403u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), REFUSED_LINE);
  EXPECT_EQ(next_fragment(), "#access_token=2");
  expect_nothing_handed_off();
}

TEST_F(AuthServerTest, ReadsChunkedAndContinueBodiesWhole) {
  Client client(port());
  client.send("POST " + begin() + " HTTP/1.1\r\n" + page_headers() +
              "Transfer-Encoding: chunked\r\n\r\n5\r\n#acce\r\nA\r\nss_token=x\r\n0\r\n\r\n");
  EXPECT_EQ(client.read().status, 200u);
  EXPECT_EQ(next_fragment(), "#access_token=x");

  client.send("POST " + begin() + " HTTP/1.1\r\n" + page_headers() +
              "Expect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  EXPECT_EQ(client.read().status, 100u);  // the interim answer comes before the body is sent
  client.send("#abc");
  EXPECT_EQ(client.read().status, 200u);
  EXPECT_EQ(next_fragment(), "#abc");
}

// A completion that does not arrive whole would hand the window half a token and tell the
// browser it worked. None of these is logged or handed off; each gets 400 and a close.
TEST_F(AuthServerTest, BodiesCutOffOrBadlyFramedAreRefusedAndHandedNowhere) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  auto cases = [&](const std::string& target) {
    const std::string chunked =
        "POST " + target + " HTTP/1.1\r\n" + page_headers() + "Transfer-Encoding: chunked\r\n\r\n";
    const std::string cut = request("POST", target, page_headers(), "#access_token=whole");
    return std::vector<Case>{
        {"a body shorter than its length", cut.substr(0, cut.size() - 6)},
        {"chunks cut off mid-chunk", chunked + "40\r\n#access_token=x"},
        {"chunks cut off before the last chunk", chunked + "5\r\n#acce\r\n"},
        {"a chunk size that is not hex", chunked + "zz\r\n#access_token=x\r\n0\r\n\r\n"},
        {"a chunk longer than its size", chunked + "2\r\n#access_token=x\r\n0\r\n\r\n"},
    };
  };
  const std::size_t count = cases("/").size();
  for (std::size_t i = 0; i < count; ++i) {
    const Case c = cases(begin())[i];
    SCOPED_TRACE(c.what);
    Client client(port());
    testing::internal::CaptureStdout();
    client.send(c.bytes);
    client.finish_sending();
    const Reply reply = client.read();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply.status, 400u);
    EXPECT_EQ(reply.body, "Bad Request");
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_EQ(log.find("Auth complete"), std::string::npos) << log;
    EXPECT_TRUE(pending_.pending()) << "a completion that broke off ends no sign-in";
    expect_nothing_handed_off();
  }
}

TEST_F(AuthServerTest, SeveralMegabytesPassWholeAndMoreIsRefused) {
  const std::size_t limit = AuthServerLimits{}.max_body_bytes;
  std::string big(6 * 1024 * 1024, 'a');
  big.front() = '#';
  Client client(port());
  auto reply = client.exchange(request("POST", begin(), page_headers(), big));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(next_fragment(), big);

  std::string exact(limit, 'b');
  exact.front() = '#';
  reply = client.exchange(request("POST", begin(), page_headers(), exact));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(next_fragment().size(), limit);

  // Declared too large: refused on the header, the connection ends, nothing is handed off.
  std::string over(limit + 1, 'c');
  testing::internal::CaptureStdout();
  Client declared(port());
  reply = declared.exchange(request("POST", begin(), page_headers(), over));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(reply.status, 413u);
  EXPECT_EQ(reply.count("Content-Type"), 1u);
  EXPECT_EQ(reply.count("Access-Control-Allow-Origin"), 0u);
  EXPECT_TRUE(declared.closed_by_server());
  expect_nothing_handed_off();
}

// Found by the fuzzer: a declared length on a route that never reads its body used to be taken
// at its word, and a length of 100 GB ended the program.
TEST_F(AuthServerTest, DeclaredLengthsBeyondTheLimitAreNeverReadOnAnyRoute) {
  const std::string target = begin();
  struct Case {
    std::string target;
    std::string headers;
    unsigned status;
  } cases[] = {{"/auth/callback", host(), 200},
               {"/auth/compl", host(), 404},
               {"/", host(), 404},
               {target, host(), 403},  // names no page: refused on its head
               {target, page_headers(), 413}};
  const std::string length = std::to_string(AuthServerLimits{}.max_body_bytes + 1);
  for (const auto& c : cases) {
    for (const std::string& declared : {std::string("99999999999"), length}) {
      SCOPED_TRACE(c.target + " with Content-Length " + declared);
      Client client(port());
      auto reply = client.exchange(
          request("GET", c.target, c.headers + "Content-Length: " + declared + "\r\n", {}, false) + "#a");
      EXPECT_EQ(reply.status, c.status);
      EXPECT_TRUE(client.closed_by_server());
    }
  }
  expect_nothing_handed_off();
}

TEST_F(AuthServerTest, ChunkedBodyBeyondTheLimitIsRefusedWhileTheServerGoesOn) {
  AuthServerLimits limits;
  limits.max_body_bytes = 1000;
  restart(limits);
  std::string chunks;
  for (int i = 0; i < 20; ++i) chunks += "64\r\n" + std::string(100, 'x') + "\r\n";  // 2000 bytes
  chunks += "0\r\n\r\n";

  Client client(port());
  auto reply = client.exchange("POST " + begin() + " HTTP/1.1\r\n" + page_headers() +
                               "Transfer-Encoding: chunked\r\n\r\n" + chunks);
  EXPECT_EQ(reply.status, 413u);
  EXPECT_TRUE(client.closed_by_server());

  // Another route never looks at its body: the usual answer, then the connection ends.
  Client other(port());
  reply = other.exchange("POST /auth/callback HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n" + chunks);
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, embedded::CALLBACK_PAGE_ES);
  EXPECT_TRUE(other.closed_by_server());

  expect_nothing_handed_off();
}

TEST_F(AuthServerTest, StillAnswersWhenTheHandOffHasStopped) {
  receiver_.reset();
  Client client(port());
  auto reply = client.exchange(request("POST", begin(), page_headers(), "#access_token=late"));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, OK_BODY);
  // And it keeps serving.
  EXPECT_EQ(client.exchange(request("GET", "/auth/callback", host())).status, 200u);
}

TEST_F(AuthServerTest, IdleAndTricklingClientsHoldUpNobody) {
  Client idle(port());     // connected, says nothing
  Client trickle(port());  // half a request line
  trickle.send("POST /auth/comp");
  Client partial(port());  // complete header, body still to come
  const std::string cut = request("POST", begin(), page_headers(), "#1234");
  partial.send(cut.substr(0, cut.size() - 3));

  Client other(port());
  auto reply = other.exchange(request("POST", begin(), page_headers(), "#access_token=other"));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(next_fragment(), "#access_token=other");
}

TEST_F(AuthServerTest, ClosesConnectionsThatOutstayTheirDeadline) {
  AuthServerLimits limits;
  limits.header_timeout = 100ms;  // the head is the short one
  limits.phase_timeout = 200ms;
  restart(limits);
  Client idle(port());
  EXPECT_TRUE(idle.closed_by_server());
  Client trickle(port());
  trickle.send("GET /auth/call");
  EXPECT_TRUE(trickle.closed_by_server());
  // Kept alive after an answer, the wait for the next head has the same deadline.
  Client kept(port());
  EXPECT_EQ(kept.exchange(request("GET", "/auth/callback", host())).status, 200u);
  EXPECT_TRUE(kept.closed_by_server());
  // A completion's body that stalls.
  Client stalled(port());
  stalled.send("POST " + begin() + " HTTP/1.1\r\n" + page_headers() + "Content-Length: 10\r\n\r\n#a");
  EXPECT_TRUE(stalled.closed_by_server());
}

// Only a completion's body is read. Elsewhere the answer comes at once, and a connection whose
// request announced a body is closed after it, whatever follows on it.
TEST_F(AuthServerTest, OtherRoutesReadNoBody) {
  AuthServerLimits limits;
  limits.phase_timeout = 60s;  // a server that waited for the body would not answer in time
  restart(limits);
  const std::string target = begin();
  struct Case {
    const char* what;
    std::string bytes;
    unsigned status;
  } cases[] = {
      {"a length announced, never sent", "POST /auth/callback HTTP/1.1\r\n" + host() + "Content-Length: 100\r\n\r\n",
       200},
      {"chunks announced, never sent", "POST /elsewhere HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n",
       404},
      {"a request hidden in a body",
       "POST /auth/callback HTTP/1.1\r\n" + host() + "Content-Length: 40\r\n\r\n" +
           request("POST", target, page_headers(), "#access_token=hidden"),
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Client client(port());
    const Reply reply = client.exchange(c.bytes);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_TRUE(client.closed_by_server());
  }
  EXPECT_TRUE(pending_.expects(target.substr(15))) << "the hidden completion was never read";
  expect_nothing_handed_off();
  // With no body announced the connection stays open for the next request.
  Client kept(port());
  EXPECT_EQ(kept.exchange(request("GET", "/auth/callback", host())).status, 200u);
  EXPECT_EQ(kept.exchange(request("GET", "/auth/callback", host())).status, 200u);
}

// Clients that only hold connections open fill the cap; each newcomer takes the place of the
// oldest of them, so a sign-in still gets through.
TEST_F(AuthServerTest, AGenuineCompletionGetsThroughWhileIdleClientsFillTheCap) {
  AuthServerLimits limits;
  limits.max_connections = 4;
  restart(limits);
  std::vector<std::unique_ptr<Client>> crowd;
  for (int i = 0; i < 10; ++i) {
    crowd.push_back(std::make_unique<Client>(port()));
    if (i % 2) crowd.back()->send("GET /auth/call");  // trickling
  }
  Client genuine(port());
  const Reply reply = genuine.exchange(request("POST", begin(), page_headers(), "#access_token=through"));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(next_fragment(), "#access_token=through");
  // The cap held: the oldest seven made room for the later ones and the genuine client.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(crowd[i]->closed_by_server()) << "client " << i;
}

// Only a completion carrying the sign-in's value keeps its place: a local program that holds
// completions with guessed values open cannot keep the genuine one out.
TEST_F(AuthServerTest, OnlyConnectionsCarryingTheSignInKeepTheirPlace) {
  AuthServerLimits limits;
  limits.max_connections = 2;
  restart(limits);
  const std::string target = begin();
  // The interim answer says the head has been read and let in.
  auto head = [&](const std::string& to) {
    return "POST " + to + " HTTP/1.1\r\n" + page_headers() + "Expect: 100-continue\r\nContent-Length: 15\r\n\r\n";
  };
  Client guess(port());
  EXPECT_EQ(guess.exchange(head("/auth/complete/" + std::string(64, '3'))).status, 100u);
  Client a(port());
  Client b(port());
  EXPECT_EQ(a.exchange(head(target)).status, 100u);
  EXPECT_EQ(b.exchange(head(target)).status, 100u);
  EXPECT_TRUE(guess.closed_by_server()) << "the guess gave way";
  Client late(port());
  EXPECT_TRUE(late.closed_by_server()) << "both places carry the sign-in";

  a.send("#access_token=a");
  EXPECT_EQ(a.read().status, 200u);
  EXPECT_EQ(next_fragment(), "#access_token=a");
  // a's connection carries nothing now, so it makes room.
  Client c(port());
  EXPECT_EQ(c.exchange(request("GET", "/auth/callback", host())).status, 200u);
  EXPECT_TRUE(a.closed_by_server());
}

TEST(AuthServerBind, ListensOnEveryLoopbackAddress) {
  PendingSignin pending;
  auto [tx, rx] = make_channel<std::string>();
  auto bound = AuthServer::bind_loopback(0, std::move(tx), pending);
  ASSERT_TRUE(bound) << bound.error().message;
  auto& server = **bound;
  std::thread thread([&] { server.run(); });
  std::vector<std::string> addresses = {"127.0.0.1"};
  if (server.listeners() == 2) addresses.push_back("::1");
  asio::io_context io;
  tcp::acceptor probe(io);
  beast::error_code ec;
  probe.open(tcp::v6(), ec);
  if (!ec) probe.bind(tcp::endpoint(asio::ip::address_v6::loopback(), 0), ec);
  EXPECT_EQ(server.listeners(), ec ? 1u : 2u) << "::1 is served wherever the machine has it";
  for (const auto& address : addresses) {
    SCOPED_TRACE(address);
    Client client(server.port(), address);
    EXPECT_EQ(client.exchange(request("GET", "/auth/callback", "")).status, 200u);
  }
  server.stop();
  thread.join();
}

// Another program on either loopback address would get the tokens of a browser that tries it
// first for "localhost".
TEST(AuthServerBind, FailsWhenAnotherProgramHoldsThePortOnEitherLoopbackAddress) {
  for (const std::string held : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(held);
    asio::io_context io;
    tcp::acceptor holder(io);
    const auto ip = asio::ip::make_address(held);
    beast::error_code ec;
    holder.open(ip.is_v6() ? tcp::v6() : tcp::v4(), ec);
    if (!ec) holder.bind(tcp::endpoint(ip, 0), ec);
    if (ec) {
      EXPECT_EQ(held, "::1") << ec.message();
      continue;  // no IPv6 loopback here
    }
    holder.listen(asio::socket_base::max_listen_connections);
    const auto port = holder.local_endpoint().port();

    PendingSignin pending;
    auto [tx, rx] = make_channel<std::string>();
    auto bound = AuthServer::bind_loopback(port, std::move(tx), pending);
    ASSERT_FALSE(bound);
    EXPECT_TRUE(bound.error().port_taken);
    const std::string where = ip.is_v6() ? "[::1]:" : "127.0.0.1:";
    EXPECT_TRUE(held_port_text(bound.error().message, where + std::to_string(port) + ": ")) << bound.error().message;
    EXPECT_FALSE(rx.receive().has_value()) << "the sending end is released";
  }
}

TEST(AuthServerBind, ReportsThePortTakenAndReleasesTheSendingEnd) {
  // Holds the program's port for the test; if something else holds it already, so much the better.
  asio::io_context io;
  tcp::acceptor holder(io);
  beast::error_code ec;
  holder.open(tcp::v4(), ec);
  holder.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), AUTH_SERVER_PORT), ec);
  if (!ec) holder.listen(asio::socket_base::max_listen_connections, ec);

  auto [tx, rx] = make_channel<std::string>();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  run_auth_server(std::move(tx));  // returns at once: the port is taken
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "");
  EXPECT_TRUE(held_port_text(err, "[Velnor] Failed to start auth server: 127.0.0.1:19543: ", "\n")) << err;
  EXPECT_FALSE(rx.receive().has_value());
  // And no sign-in starts: its tokens would come back to the holder.
  auto refused = start_signin();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Sign-in is not available: another program is using port 19543");
}

TEST(AuthServerBind, RefusesAnAddressThatIsNotOne) {
  auto [tx, rx] = make_channel<std::string>();
  PendingSignin pending;
  auto bound = AuthServer::bind("localhost.invalid", 0, std::move(tx), pending);
  ASSERT_FALSE(bound);
  EXPECT_FALSE(bound.error().message.empty());
  EXPECT_FALSE(bound.error().port_taken);
  EXPECT_FALSE(rx.receive().has_value());
}

}  // namespace
}  // namespace velnor::signin
