// The auth callback server over real loopback sockets: routes, answers, what reaches the hand-off
// channel, the refusal of completions that do not come from the callback page or come with no
// sign-in under way, the body limit, the connection cap and deadlines, and that no client can
// hold up another.
#include "signin/auth_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "signin/browser_hand_off.hpp"
#include "signin/signin.hpp"

namespace velnor::embedded {
extern const std::string_view CALLBACK_PAGE;
}

namespace velnor::signin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

using namespace std::chrono_literals;

constexpr std::string_view OK_BODY = R"({"ok": true})";
constexpr std::string_view REFUSED_LINE = "[Velnor] Auth completion refused: no sign-in in progress\n";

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
    pending_.start();
    Client client(port());
    auto reply = client.exchange(request("POST", "/auth/complete", host(), "#marker"));
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(next_fragment(), "#marker");
  }

  // The sign-in the program would have started, on a clock the test moves.
  std::atomic<std::int64_t> elapsed_ms_{0};
  const PendingSignin::Clock::time_point epoch_ = PendingSignin::Clock::now();
  PendingSignin pending_{
      [this] { return epoch_ + std::chrono::milliseconds(elapsed_ms_.load()); }};
  std::optional<Receiver<std::string>> receiver_;
  std::unique_ptr<AuthServer> server_;
  std::thread thread_;
};

TEST(AuthServerRoutes, ChosenByTheFirstFourteenBytesOfTheRawTarget) {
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

TEST(AuthServerUtf8, AcceptsOnlyWellFormedUtf8) {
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
  for (const auto& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST_F(AuthServerTest, AnswersEachRouteWithItsStatusTypeAndBody) {
  const std::string absolute = "http://127.0.0.1:" + std::to_string(port()) + "/auth/callback";
  struct Case {
    std::string method;
    std::string target;
    unsigned status;
    std::string_view type;
    std::string_view body;
  };
  const std::string_view page = embedded::CALLBACK_PAGE;
  const std::string_view plain = "text/plain; charset=UTF-8";
  const Case cases[] = {
      {"GET", "/auth/callback", 200, "text/html; charset=utf-8", page},
      {"GET", "/auth/callbackx", 200, "text/html; charset=utf-8", page},
      {"GET", "/auth/callback?x=1", 200, "text/html; charset=utf-8", page},
      {"POST", "/auth/callback", 200, "text/html; charset=utf-8", page},
      {"GET", "/auth/call", 404, plain, "Not Found"},
      {"GET", "/Auth/Callback", 404, plain, "Not Found"},
      {"GET", "/", 404, plain, "Not Found"},
      {"POST", "/favicon.ico", 404, plain, "Not Found"},
      {"GET", absolute, 404, plain, "Not Found"},
  };
  Client client(port());  // one kept-alive connection for all of them
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto reply = client.exchange(request(c.method, c.target, host()));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.count("Content-Type"), 1u);
    EXPECT_EQ(reply.header("Content-Type"), c.type);
    EXPECT_EQ(reply.count("Access-Control-Allow-Origin"), 0u);
    EXPECT_EQ(reply.body, c.body);
  }
  expect_nothing_handed_off();
}

TEST_F(AuthServerTest, EveryMethodOnTheCompletionRouteHandsOffItsBody) {
  struct Case {
    std::string method;
    std::string target;
    std::string body;
    std::string fragment;
  };
  const Case cases[] = {
      {"POST", "/auth/complete", "#access_token=abc&refresh_token=def",
       "#access_token=abc&refresh_token=def"},
      {"POST", "/auth/completex?y=2", "#a", "#a"},
      {"POST", "/auth/complete", "", ""},
      {"GET", "/auth/complete", "", ""},
      {"OPTIONS", "/auth/complete", "", ""},
      {"DELETE", "/auth/complete", "", ""},
      {"PUT", "/auth/complete", " untrimmed %41 text \n", " untrimmed %41 text \n"},
      {"POST", "/auth/complete", "\xFF\xFE#bad", ""},  // not UTF-8: handed off empty
  };
  Client client(port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target + " " + testing::PrintToString(c.body));
    pending_.start();
    testing::internal::CaptureStdout();
    auto reply = client.exchange(request(c.method, c.target, host(), c.body));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.count("Content-Type"), 1u);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_EQ(reply.header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(reply.count("Access-Control-Allow-Methods"), 0u);
    EXPECT_EQ(reply.count("Access-Control-Allow-Headers"), 0u);
    EXPECT_EQ(reply.body, OK_BODY);
    EXPECT_EQ(out,
              "[Velnor] Auth complete, hash length: " + std::to_string(c.fragment.size()) + "\n");
    EXPECT_EQ(next_fragment(), c.fragment);
  }
}

TEST_F(AuthServerTest, LogsTheLengthInBytesAndNeverTheTokens) {
  const std::string body = "#access_token=\xC3\xB1\xE2\x86\x92";  // ñ→: 2 characters, 5 bytes
  pending_.start();
  testing::internal::CaptureStdout();
  Client client(port());
  auto reply = client.exchange(request("POST", "/auth/complete", page_headers(), body));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(out, "[Velnor] Auth complete, hash length: 19\n");
  EXPECT_EQ(out.find("access_token"), std::string::npos);
  EXPECT_EQ(next_fragment(), body);
}

TEST_F(AuthServerTest, HeadGetsTheHeadersWithoutTheBody) {
  Client client(port());
  auto page = client.exchange(request("HEAD", "/auth/callback", host()), /*head=*/true);
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.header("Content-Length"), std::to_string(embedded::CALLBACK_PAGE.size()));
  EXPECT_TRUE(page.body.empty());
  // A HEAD on the completion route is a completion with an empty fragment.
  pending_.start();
  auto done = client.exchange(request("HEAD", "/auth/complete", host()), /*head=*/true);
  EXPECT_EQ(done.status, 200u);
  EXPECT_EQ(done.header("Content-Length"), "12");
  EXPECT_EQ(next_fragment(), "");
  // The connection is still in step: the next answer is read whole.
  EXPECT_EQ(client.exchange(request("GET", "/", host())).body, "Not Found");
}

TEST_F(AuthServerTest, EachSignInTakesOneCompletionInOrder) {
  Client client(port());
  for (const char* fragment : {"#access_token=1", "#access_token=1", "#access_token=2"}) {
    pending_.start();
    EXPECT_EQ(client.exchange(request("POST", "/auth/complete", page_headers(), fragment)).body,
              OK_BODY);
  }
  // Nothing is merged or de-duplicated.
  EXPECT_EQ(next_fragment(), "#access_token=1");
  EXPECT_EQ(next_fragment(), "#access_token=1");
  EXPECT_EQ(next_fragment(), "#access_token=2");

  // Pipelined behind one sign-in: the first completion is taken, the second refused.
  pending_.start();
  Client piped(port());
  testing::internal::CaptureStdout();
  piped.send(request("POST", "/auth/complete", page_headers(), "#access_token=3") +
             request("GET", "/auth/callback", host()) +
             request("POST", "/auth/complete", page_headers(), "#access_token=4"));
  EXPECT_EQ(piped.read().body, OK_BODY);
  EXPECT_EQ(piped.read().body, embedded::CALLBACK_PAGE);
  const Reply refused = piped.read();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Velnor] Auth complete, hash length: 15\n" + std::string(REFUSED_LINE));
  EXPECT_EQ(refused.status, 403u);
  EXPECT_TRUE(piped.closed_by_server());
  EXPECT_EQ(next_fragment(), "#access_token=3");
  expect_nothing_handed_off();
}

TEST_F(AuthServerTest, WithNoSignInUnderWayACompletionIsRefusedLoggedAndHandedNowhere) {
  struct Case {
    const char* what;
    std::function<void()> before;
  } cases[] = {
      {"none started", [] {}},
      {"the last one completed already",
       [this] {
         pending_.start();
         EXPECT_TRUE(pending_.take());
       }},
      {"the last one started ten minutes ago",
       [this] {
         pending_.start();
         elapsed_ms_ += 10 * 60 * 1000;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.before();
    testing::internal::CaptureStdout();
    Client client(port());
    const Reply reply = client.exchange(
        request("POST", "/auth/complete", page_headers(), "#access_token=attacker&x=1"));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(reply.status, 403u);
    EXPECT_EQ(reply.body, "Forbidden");
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(reply.count("Access-Control-Allow-Origin"), 0u);
    EXPECT_EQ(out, REFUSED_LINE) << "one line, never the fragment";
    EXPECT_TRUE(client.closed_by_server());
    expect_nothing_handed_off();
  }
  // Refused on its head: a body announced but never sent is not waited for.
  Client declared(port());
  testing::internal::CaptureStdout();
  const Reply reply = declared.exchange("POST /auth/complete HTTP/1.1\r\n" + page_headers() +
                                        "Content-Length: 1000000\r\n\r\n#access_token=");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), REFUSED_LINE);
  EXPECT_EQ(reply.status, 403u);
}

// Two completions under way for one sign-in: the one whose body arrives whole first is taken.
TEST_F(AuthServerTest, OfTwoCompletionsUnderWayOnlyTheFirstWholeOneIsTaken) {
  pending_.start();
  const std::string first = request("POST", "/auth/complete", page_headers(), "#access_token=1");
  const std::string second = request("POST", "/auth/complete", page_headers(), "#access_token=2");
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
  pending_.start();
  client.send("POST /auth/complete HTTP/1.1\r\n" + host() +
              "Transfer-Encoding: chunked\r\n\r\n5\r\n#acce\r\nA\r\nss_token=x\r\n0\r\n\r\n");
  EXPECT_EQ(client.read().status, 200u);
  EXPECT_EQ(next_fragment(), "#access_token=x");

  pending_.start();
  client.send("POST /auth/complete HTTP/1.1\r\n" + host() +
              "Expect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  EXPECT_EQ(client.read().status, 100u);  // the interim answer comes before the body is sent
  client.send("#abc");
  EXPECT_EQ(client.read().status, 200u);
  EXPECT_EQ(next_fragment(), "#abc");
}

// A completion that does not arrive whole would hand the window half a token and tell the
// browser it worked. None of these is logged or handed off; each gets 400 and a close.
TEST_F(AuthServerTest, BodiesCutOffOrBadlyFramedAreRefusedAndHandedNowhere) {
  const std::string chunked = "POST /auth/complete HTTP/1.1\r\n" + page_headers() +
                              "Transfer-Encoding: chunked\r\n\r\n";
  const std::string cut = request("POST", "/auth/complete", page_headers(), "#access_token=whole");
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a body shorter than its length", cut.substr(0, cut.size() - 6)},
      {"chunks cut off mid-chunk", chunked + "40\r\n#access_token=x"},
      {"chunks cut off before the last chunk", chunked + "5\r\n#acce\r\n"},
      {"a chunk size that is not hex", chunked + "zz\r\n#access_token=x\r\n0\r\n\r\n"},
      {"a chunk longer than its size", chunked + "2\r\n#access_token=x\r\n0\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pending_.start();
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
    EXPECT_TRUE(pending_.is_open()) << "a completion that broke off ends no sign-in";
    expect_nothing_handed_off();
  }
}

TEST_F(AuthServerTest, SeveralMegabytesPassWholeAndMoreIsRefused) {
  const std::size_t limit = AuthServerLimits{}.max_body_bytes;
  std::string big(6 * 1024 * 1024, 'a');
  big.front() = '#';
  pending_.start();
  Client client(port());
  auto reply = client.exchange(request("POST", "/auth/complete", page_headers(), big));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(next_fragment(), big);

  std::string exact(limit, 'b');
  pending_.start();
  reply = client.exchange(request("POST", "/auth/complete", page_headers(), exact));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(next_fragment().size(), limit);

  // Declared too large: refused on the header, the connection ends, nothing is handed off.
  std::string over(limit + 1, 'c');
  pending_.start();
  testing::internal::CaptureStdout();
  Client declared(port());
  reply = declared.exchange(request("POST", "/auth/complete", page_headers(), over));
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
  struct Case {
    const char* target;
    unsigned status;
  } cases[] = {{"/auth/callback", 200}, {"/auth/compl", 404}, {"/", 404}, {"/auth/complete", 413}};
  const std::string length = std::to_string(AuthServerLimits{}.max_body_bytes + 1);
  pending_.start();
  for (const auto& c : cases) {
    for (const std::string& declared : {std::string("99999999999"), length}) {
      SCOPED_TRACE(std::string(c.target) + " with Content-Length " + declared);
      Client client(port());
      auto reply = client.exchange(request("GET", c.target, host() + "Content-Length: " + declared + "\r\n",
                                           {}, false) + "#a");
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

  pending_.start();
  Client client(port());
  auto reply = client.exchange("POST /auth/complete HTTP/1.1\r\n" + host() +
                               "Transfer-Encoding: chunked\r\n\r\n" + chunks);
  EXPECT_EQ(reply.status, 413u);
  EXPECT_TRUE(client.closed_by_server());

  // Another route never looks at its body: the usual answer, then the connection ends.
  Client other(port());
  reply = other.exchange("POST /auth/callback HTTP/1.1\r\n" + host() +
                         "Transfer-Encoding: chunked\r\n\r\n" + chunks);
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, embedded::CALLBACK_PAGE);
  EXPECT_TRUE(other.closed_by_server());

  expect_nothing_handed_off();
}

TEST_F(AuthServerTest, CompletionsFromOtherPagesAreRefused) {
  pending_.start();  // even while the user signs in
  const std::string p = std::to_string(port());
  const std::string refused[] = {
      "Host: localhost:" + p + "\r\nOrigin: http://localhost:3000\r\nSec-Fetch-Site: same-site\r\n",
      "Host: localhost:" + p + "\r\nOrigin: http://localhost:3000\r\n",
      "Host: localhost:" + p + "\r\nOrigin: null\r\n",
      "Host: localhost:" + p + "\r\nOrigin: https://localhost:" + p + "\r\n",
      "Host: localhost:" + p + "\r\nOrigin: http://evil.example:" + p + "\r\n",
      "Host: localhost:" + p + "\r\nSec-Fetch-Site: cross-site\r\n",
      "Host: localhost:" + p + "\r\nSec-Fetch-Site: same-site\r\n",
      "host: localhost:" + p +
          "\r\norigin: http://localhost:3000\r\nsec-fetch-site: cross-site\r\n",
      // DNS rebinding: the page is same-origin with itself, but under a name of its own.
      "Host: evil.example:" + p + "\r\nOrigin: http://evil.example:" + p +
          "\r\nSec-Fetch-Site: same-origin\r\n",
      "Host: evil.example:" + p + "\r\n",
      "Host: localhost\r\n",
      "Host: localhost:1\r\n",
      "Host: 127.0.0.2:" + p + "\r\n",
      "Host: localhost:" + p + "\r\nHost: evil.example:" + p + "\r\n",
      "Host: localhost:" + p + "\r\nOrigin: http://localhost:" + p +
          "\r\nOrigin: http://evil.example\r\n",
  };
  for (const auto& headers : refused) {
    SCOPED_TRACE(headers);
    testing::internal::CaptureStdout();
    Client client(port());
    auto reply =
        client.exchange(request("POST", "/auth/complete", headers, "#access_token=attacker"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(reply.status, 403u);
    EXPECT_EQ(reply.count("Content-Type"), 1u);
    EXPECT_EQ(reply.header("Content-Type"), "text/plain; charset=UTF-8");
    EXPECT_EQ(reply.count("Access-Control-Allow-Origin"), 0u);
    EXPECT_EQ(reply.body, "Forbidden");
    EXPECT_TRUE(client.closed_by_server());
  }
  EXPECT_TRUE(pending_.is_open()) << "a page elsewhere cannot end the user's sign-in";
  expect_nothing_handed_off();
}

TEST_F(AuthServerTest, CompletionsFromTheCallbackPageOrALocalProgramAreTaken) {
  const std::string p = std::to_string(port());
  const std::string accepted[] = {
      page_headers(),
      "Host: 127.0.0.1:" + p + "\r\nOrigin: http://127.0.0.1:" + p +
          "\r\nSec-Fetch-Site: same-origin\r\n",
      "Host: LOCALHOST:" + p + "\r\n",                          // host names know no case
      "Host: localhost:" + p + "\r\nSec-Fetch-Site: none\r\n",  // typed into the address bar
      "",                                                       // no browser headers at all
  };
  for (const auto& headers : accepted) {
    SCOPED_TRACE(headers);
    pending_.start();
    Client client(port());
    auto reply = client.exchange(request("POST", "/auth/complete", headers, "#access_token=mine"));
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(next_fragment(), "#access_token=mine");
  }
  // HTTP/1.0 from a local program, without a Host header.
  pending_.start();
  Client old(port());
  auto reply = old.exchange("POST /auth/complete HTTP/1.0\r\nContent-Length: 2\r\n\r\n#z");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(next_fragment(), "#z");
  EXPECT_TRUE(old.closed_by_server());
}

TEST_F(AuthServerTest, StillAnswersWhenTheHandOffHasStopped) {
  receiver_.reset();
  pending_.start();
  Client client(port());
  auto reply =
      client.exchange(request("POST", "/auth/complete", page_headers(), "#access_token=late"));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, OK_BODY);
  // And it keeps serving.
  EXPECT_EQ(client.exchange(request("GET", "/auth/callback", host())).status, 200u);
}

TEST_F(AuthServerTest, IdleAndTricklingClientsHoldUpNobody) {
  Client idle(port());     // connected, says nothing
  Client trickle(port());  // half a request line
  trickle.send("POST /auth/comp");
  pending_.start();
  Client partial(port());  // complete header, body still to come
  const std::string cut = request("POST", "/auth/complete", page_headers(), "#1234");
  partial.send(cut.substr(0, cut.size() - 3));

  Client other(port());
  auto reply =
      other.exchange(request("POST", "/auth/complete", page_headers(), "#access_token=other"));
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
  pending_.start();
  Client stalled(port());
  stalled.send("POST /auth/complete HTTP/1.1\r\n" + page_headers() + "Content-Length: 10\r\n\r\n#a");
  EXPECT_TRUE(stalled.closed_by_server());
}

// Only a completion's body is read. Elsewhere the answer comes at once, and a connection whose
// request announced a body is closed after it, whatever follows on it.
TEST_F(AuthServerTest, OtherRoutesReadNoBody) {
  AuthServerLimits limits;
  limits.phase_timeout = 60s;  // a server that waited for the body would not answer in time
  restart(limits);
  struct Case {
    const char* what;
    std::string bytes;
    unsigned status;
  } cases[] = {
      {"a length announced, never sent",
       "POST /auth/callback HTTP/1.1\r\n" + host() + "Content-Length: 100\r\n\r\n", 200},
      {"chunks announced, never sent",
       "POST /elsewhere HTTP/1.1\r\n" + host() + "Transfer-Encoding: chunked\r\n\r\n", 404},
      {"a request hidden in a body",
       "POST /auth/callback HTTP/1.1\r\n" + host() + "Content-Length: 40\r\n\r\n" +
           request("POST", "/auth/complete", page_headers(), "#access_token=hidden"),
       200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    pending_.start();
    Client client(port());
    const Reply reply = client.exchange(c.bytes);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_TRUE(client.closed_by_server());
    expect_nothing_handed_off();
  }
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
  pending_.start();
  Client genuine(port());
  const Reply reply = genuine.exchange(
      request("POST", "/auth/complete", page_headers(), "#access_token=through"));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(next_fragment(), "#access_token=through");
  // The cap held: the oldest seven made room for the later ones and the genuine client.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(crowd[i]->closed_by_server()) << "client " << i;
}

TEST_F(AuthServerTest, WhenEveryConnectionCarriesACompletionANewcomerIsClosedAtOnce) {
  AuthServerLimits limits;
  limits.max_connections = 2;
  restart(limits);
  pending_.start();
  // The interim answer says the head has been read and let in.
  const std::string head = "POST /auth/complete HTTP/1.1\r\n" + page_headers() +
                           "Expect: 100-continue\r\nContent-Length: 15\r\n\r\n";
  Client a(port());
  Client b(port());
  EXPECT_EQ(a.exchange(head).status, 100u);
  EXPECT_EQ(b.exchange(head).status, 100u);
  Client late(port());
  EXPECT_TRUE(late.closed_by_server());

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
    EXPECT_EQ(bound.error().message, where + std::to_string(port) + ": Address already in use");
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
  EXPECT_EQ(err, "[Velnor] Failed to start auth server: 127.0.0.1:19543: Address already in use\n");
  EXPECT_FALSE(rx.receive().has_value());
  // And a sign-in is not sent to the provider: its tokens would come back to the holder.
  auto refused = check_browser_hand_off(std::string_view(
      "https://accounts.google.com/o/oauth2/auth?redirect_to=http://localhost:19543/auth/callback"));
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
