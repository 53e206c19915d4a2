// Completion round trips through the auth callback server over loopback: a sign-in started, its
// fragment posted as the callback page posts it, answered, and taken off the hand-off channel. Once on a
// kept-alive connection, once on a fresh connection each time, and once with many idle and
// stalled clients connected, which must not slow the others down.
#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "signin/auth_server.hpp"
#include "signin/pending_signin.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using velnor::signin::AuthServer;

struct Running {
  velnor::signin::PendingSignin pending;
  std::unique_ptr<AuthServer> server;
  std::optional<velnor::Receiver<std::string>> receiver;
  std::thread thread;
  Running() {
    auto [tx, rx] = velnor::make_channel<std::string>();
    receiver.emplace(std::move(rx));
    auto bound = AuthServer::bind("127.0.0.1", 0, std::move(tx), pending);
    if (!bound) throw std::runtime_error(bound.error().message);
    server = std::move(*bound);
    thread = std::thread([s = server.get()] { s->run(); });
  }
  ~Running() {
    server->stop();
    thread.join();
  }
};

std::string completion(std::uint16_t port, const std::string& signin) {
  // A realistic fragment: a JWT-sized access token and the provider's other parameters.
  const std::string body = "#access_token=" + std::string(1100, 'a') +
                           "&expires_at=1900000000&expires_in=3600&provider_token=" + std::string(200, 'p') +
                           "&refresh_token=rrrrrrrr&token_type=bearer";
  const std::string p = std::to_string(port);
  return "POST /auth/complete/" + signin + " HTTP/1.1\r\nHost: localhost:" + p + "\r\nOrigin: http://localhost:" + p +
         "\r\nSec-Fetch-Site: same-origin\r\nContent-Type: text/plain;charset=UTF-8\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

void round_trip(tcp::socket& socket, beast::flat_buffer& buffer, Running& running, benchmark::State& state) {
  // Each completion has its sign-in, as the click starts it, and carries its value.
  const std::string request = completion(running.server->port(), *running.pending.start());
  asio::write(socket, asio::buffer(request));
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  auto fragment = running.receiver->receive();
  if (response.result_int() != 200 || !fragment) state.SkipWithError("completion failed");
}

void BM_CompletionKeptAlive(benchmark::State& state) {
  Running running;
  asio::io_context io;
  std::vector<tcp::socket> bystanders;
  const auto endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), running.server->port());
  // Bystanders: half send nothing, half stop in the middle of a completion's body (let in by a
  // sign-in under way, so they hold their connections; the idle ones give way beyond the cap).
  const std::string stalled = completion(running.server->port(), *running.pending.start()).substr(0, 400);
  for (int i = 0; i < state.range(0); ++i) {
    bystanders.emplace_back(io).connect(endpoint);
    if (i % 2) asio::write(bystanders.back(), asio::buffer(stalled));
  }
  tcp::socket socket(io);
  socket.connect(endpoint);
  beast::flat_buffer buffer;
  for (auto _ : state) round_trip(socket, buffer, running, state);
}
BENCHMARK(BM_CompletionKeptAlive)->Arg(0)->Arg(200)->UseRealTime();

void BM_CompletionFreshConnection(benchmark::State& state) {
  Running running;
  asio::io_context io;
  const auto endpoint = tcp::endpoint(asio::ip::make_address("127.0.0.1"), running.server->port());
  for (auto _ : state) {
    tcp::socket socket(io);
    socket.connect(endpoint);
    beast::flat_buffer buffer;
    round_trip(socket, buffer, running, state);
  }
}
BENCHMARK(BM_CompletionFreshConnection)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
