// The auth callback server on Boost.Beast. See auth_server.hpp for the shape; the notes here are
// about why each connection is handled the way it is.
#include "signin/auth_server.hpp"

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <initializer_list>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include "console/console.hpp"
#include "signin/auth_exchange.hpp"
#include "signin/native_socket.hpp"
#include "signin/signin.hpp"
#include "signin/start.hpp"

namespace velnor::signin {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::string_view TOO_LARGE_BODY = "Payload Too Large";
constexpr std::string_view BAD_REQUEST_BODY = "Bad Request";
constexpr std::string_view HEADER_TOO_LARGE_BODY = "Request Header Fields Too Large";
constexpr std::string_view TEXT_PLAIN = "text/plain; charset=UTF-8";

std::vector<std::string_view> values_of(const http::fields& fields, std::string_view name) {
  std::vector<std::string_view> values;
  for (auto [it, end] = fields.equal_range(name); it != end; ++it) values.push_back(it->value());
  return values;
}

// What the exchange looks at, read off the parsed head (the body is added once read).
AuthRequest seen(const http::request<http::string_body>& request) {
  return {request.target(),
          values_of(request, "Host"),
          values_of(request, "Origin"),
          values_of(request, "Sec-Fetch-Site"),
          {},
          values_of(request, "Accept-Language")};
}

bool expects_continue(const http::fields& fields) {
  auto it = fields.find(http::field::expect);
  return it != fields.end() && beast::iequals(it->value(), "100-continue");
}

bool is_transient_accept_error(const beast::error_code& ec) {
  // Running out of descriptors or memory passes; the listener itself is still sound.
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == asio::error::connection_aborted || ec == beast::errc::too_many_files_open_in_system;
}

class Connection;

struct ServerState {
  Sender<std::string> sender;
  CompletionGate& gate;
  AuthServerLimits limits;
  std::uint16_t port = 0;
  // Every open connection, oldest first. Touched only on the server's thread.
  std::list<Connection*> open;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, ServerState& server) : stream_(std::move(socket)), server_(server) {
    place_ = server_.open.insert(server_.open.end(), this);
  }
  ~Connection() { leave(); }

  void start() { read_header(); }

  // A completion carrying the value of the sign-in under way is being read: it is not made to
  // give way to a new connection.
  bool carries_completion() const { return carries_completion_; }

  void close_now() {
    leave();
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

 private:
  using Response = http::response<http::string_body>;

  void leave() {
    if (place_ == server_.open.end()) return;
    server_.open.erase(place_);
    place_ = server_.open.end();
  }

  void read_header() {
    head_ = false;
    carries_completion_ = false;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.max_header_bytes));
    // The body limit is applied once the route is known (a too large declared length must not
    // fail the header read, which would leave us without a route to answer on).
    parser_->body_limit(boost::none);
    stream_.expires_after(server_.limits.header_timeout);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec == http::error::header_limit) {
      return answer(make_text(http::status::request_header_fields_too_large, 11, HEADER_TOO_LARGE_BODY), false);
    }
    if (ec && is_malformed_request(ec)) {
      return answer(make_text(http::status::bad_request, 11, BAD_REQUEST_BODY), false);
    }
    if (ec) return close_now();  // gone, idle too long, or closed between requests

    auto& request = parser_->get();
    head_ = request.method() == http::verb::head;
    version_ = request.version();
    keep_alive_ = request.keep_alive();

    const Screening screening = screen(seen(request), server_.port, server_.gate);
    // Everything else is answered on its head: a body, if one was announced, is never read, and
    // the connection is closed after the answer (its body drained unread), since the next
    // request would begin somewhere inside it.
    if (!screening.read_body) return respond_to(request, !parser_->is_done());
    // The body reader would otherwise set aside the declared length up front, and a client can
    // declare any length it likes.
    if (auto length = parser_->content_length(); length && *length > server_.limits.max_body_bytes) {
      return answer(make_text(http::status::payload_too_large, version_, TOO_LARGE_BODY), false);
    }
    carries_completion_ = screening.carries_signin;
    if (parser_->is_done()) return respond_to(request, false);

    parser_->body_limit(server_.limits.max_body_bytes);
    if (expects_continue(request)) {
      continue_.emplace(http::status::continue_, 11);
      stream_.expires_after(server_.limits.phase_timeout);
      http::async_write(stream_, *continue_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->close_now();
        self->read_body();
      });
      return;
    }
    read_body();
  }

  static bool is_malformed_request(const beast::error_code& ec) {
    return ec.category() == http::make_error_code(http::error::bad_method).category() &&
           ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::need_more &&
           ec != http::error::need_buffer;
  }

  void read_body() {
    stream_.expires_after(server_.limits.phase_timeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
  }

  void on_body(beast::error_code ec) {
    if (ec == http::error::body_limit) {
      // Reading stops here; the part read so far is dropped with the parser.
      return answer(make_text(http::status::payload_too_large, version_, TOO_LARGE_BODY), false);
    }
    if (ec == beast::error::timeout) return close_now();  // stalled mid-body: the stream is closed
    if (ec) {
      // A body cut off or badly framed is not a request, whatever its route: above all, a cut-off
      // completion would sign the user in with half a token and tell the browser it worked.
      // Nothing of it is logged or handed off; a client still listening hears why.
      return answer(make_text(http::status::bad_request, version_, BAD_REQUEST_BODY), false);
    }
    respond_to(parser_->get(), false);
  }

  // Asks the exchange and carries its decision out: the line, the hand-off, the answer.
  void respond_to(http::request<http::string_body>& request, bool body_left_unread) {
    AuthRequest seen_request = seen(request);
    seen_request.body = request.body();
    AuthOutcome outcome = respond(seen_request, server_.port, server_.gate);
    if (outcome.log_line) console::write_line(stdout, *outcome.log_line);
    // Handed off before the client hears back, so an answered completion is always queued.
    // A closed channel just drops it: the browser is answered the same either way.
    if (outcome.hand_off) (void)server_.sender.send(std::move(*outcome.hand_off));

    Response response{static_cast<http::status>(outcome.status), version_};
    for (const auto& [name, value] : outcome.headers) response.insert(name, value);
    response.body().assign(outcome.body.data(), outcome.body.size());
    finish(response);
    answer(std::move(response), outcome.keep_alive && keep_alive_ && !body_left_unread);
  }

  // A HEAD answer announces the length of the body it leaves out.
  void finish(Response& response) const {
    response.prepare_payload();
    if (head_) response.body().clear();
  }

  Response make_text(http::status status, unsigned version, std::string_view body,
                     std::string_view content_type = TEXT_PLAIN) const {
    Response response{status, version};
    response.set(http::field::content_type, content_type);
    response.body().assign(body.data(), body.size());
    finish(response);
    return response;
  }

  void answer(Response response, bool keep_alive) {
    response.keep_alive(keep_alive);
    response_.emplace(std::move(response));
    stream_.expires_after(server_.limits.phase_timeout);
    http::async_write(stream_, *response_, [self = shared_from_this(), keep_alive](beast::error_code ec, std::size_t) {
      self->response_.reset();
      if (ec) return self->close_now();
      if (!keep_alive) return self->close_gracefully();
      self->read_header();
    });
  }

  // Closing a socket with unread input makes the kernel send a reset, which can destroy the
  // answer before the client reads it. So: no more sending, drain the input for a short while
  // without keeping any of it, then close.
  void close_gracefully() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    parser_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    stream_.expires_after(server_.limits.linger_timeout);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_buffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close_now();
                              self->drain();
                            });
  }

  beast::tcp_stream stream_;
  ServerState& server_;
  std::list<Connection*>::iterator place_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::optional<http::response<http::empty_body>> continue_;
  std::optional<Response> response_;
  std::array<char, 4096> drain_buffer_{};
  unsigned version_ = 11;
  bool head_ = false;
  bool keep_alive_ = false;
  bool carries_completion_ = false;
};

// Makes room for one more connection. At the cap the oldest connection that carries no
// completion gives way; false when every one carries one.
bool make_room(ServerState& server) {
  if (server.open.size() < server.limits.max_connections) return true;
  for (Connection* connection : server.open) {
    if (!connection->carries_completion()) {
      connection->close_now();
      return server.open.size() < server.limits.max_connections;
    }
  }
  return false;
}

BindError bind_error(const tcp::endpoint& endpoint, const beast::error_code& ec) {
  std::string where =
      endpoint.address().is_v6() ? "[" + endpoint.address().to_string() + "]" : endpoint.address().to_string();
  return {where + ":" + std::to_string(endpoint.port()) + ": " + ec.message(), port_taken(ec)};
}

}  // namespace

struct AuthServer::Impl {
  Impl(Sender<std::string> sender, CompletionGate& gate, AuthServerLimits limits)
      : state{std::move(sender), gate, limits, 0, {}} {}

  // Declared before the io_context so that it outlives every connection referring to it.
  ServerState state;
  asio::io_context io{1};
  std::list<tcp::acceptor> acceptors;
  asio::steady_timer retry_timer{io};

  // On failure the acceptor is left closed and the error says why.
  beast::error_code listen(const tcp::endpoint& endpoint) {
    tcp::acceptor& acceptor = acceptors.emplace_back(io);
    beast::error_code ec;
    if (acceptor.open(endpoint.protocol(), ec); ec) return ec;
    // "::1" alone; a wildcard listener would also take IPv4-mapped connections.
    if (endpoint.protocol() == tcp::v6()) {
      if (acceptor.set_option(asio::ip::v6_only(true), ec); ec) return ec;
    }
    if (ec = own_port(acceptor); ec) return ec;
    if (acceptor.bind(endpoint, ec); ec) return ec;
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    return ec;
  }

  void accept(tcp::acceptor& acceptor) {
    acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
      if (!ec) {
        if (make_room(state)) {
          std::make_shared<Connection>(std::move(socket), state)->start();
        } else {
          socket.close(ec);  // accepted and closed at once: no room
        }
        return accept(acceptor);
      }
      if (ec == asio::error::operation_aborted) return;
      if (is_transient_accept_error(ec)) {
        retry_timer.expires_after(std::chrono::milliseconds(50));
        retry_timer.async_wait([this, &acceptor](beast::error_code wait_ec) {
          if (!wait_ec) accept(acceptor);
        });
        return;
      }
      // A listener itself has failed: the server ends here.
      io.stop();
    });
  }
};

AuthServer::AuthServer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AuthServer::~AuthServer() = default;

Expected<std::unique_ptr<AuthServer>, BindError> AuthServer::bind(std::string_view address, std::uint16_t port,
                                                                  Sender<std::string> sender, CompletionGate& gate,
                                                                  AuthServerLimits limits) {
  auto impl = std::make_unique<Impl>(std::move(sender), gate, limits);
  beast::error_code ec;
  const auto ip = asio::ip::make_address(std::string(address), ec);
  if (ec) return Unexpected<BindError>{{std::string(address) + ": " + ec.message(), false}};
  const tcp::endpoint endpoint{ip, port};
  if (ec = impl->listen(endpoint); ec) return Unexpected<BindError>{bind_error(endpoint, ec)};
  impl->state.port = impl->acceptors.front().local_endpoint(ec).port();
  if (ec) return Unexpected<BindError>{bind_error(endpoint, ec)};
  return std::unique_ptr<AuthServer>(new AuthServer(std::move(impl)));
}

Expected<std::unique_ptr<AuthServer>, BindError> AuthServer::bind_loopback(std::uint16_t port,
                                                                           Sender<std::string> sender,
                                                                           CompletionGate& gate,
                                                                           AuthServerLimits limits) {
  // A port the kernel chose for 127.0.0.1 may be taken on ::1; then another is chosen.
  const int attempts = port == 0 ? 5 : 1;
  std::optional<BindError> failure;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    auto impl = std::make_unique<Impl>(std::move(sender), gate, limits);
    const tcp::endpoint v4{asio::ip::address_v4::loopback(), port};
    beast::error_code ec = impl->listen(v4);
    if (ec) return Unexpected<BindError>{bind_error(v4, ec)};
    impl->state.port = impl->acceptors.front().local_endpoint(ec).port();
    if (ec) return Unexpected<BindError>{bind_error(v4, ec)};

    const tcp::endpoint v6{asio::ip::address_v6::loopback(), impl->state.port};
    ec = impl->listen(v6);
    // A machine without IPv6, or with IPv6 but no ::1, has only the one loopback address.
    if (ec == asio::error::address_family_not_supported || ec == beast::errc::address_not_available) {
      impl->acceptors.pop_back();
      ec = {};
    }
    if (!ec) return std::unique_ptr<AuthServer>(new AuthServer(std::move(impl)));
    failure = bind_error(v6, ec);
    // Taken back for the next attempt: the channel stays open until the last one fails.
    sender = std::move(impl->state.sender);
  }
  return Unexpected<BindError>{*failure};
}

std::uint16_t AuthServer::port() const { return impl_->state.port; }

std::size_t AuthServer::listeners() const { return impl_->acceptors.size(); }

void AuthServer::run() {
  for (auto& acceptor : impl_->acceptors) impl_->accept(acceptor);
  impl_->io.run();
}

void AuthServer::stop() { impl_->io.stop(); }

void serve_connection(NativeSocket native_socket, std::uint16_t port, Sender<std::string> sender, CompletionGate& gate,
                      AuthServerLimits limits) {
  ServerState state{std::move(sender), gate, limits, port, {}};
  asio::io_context io{1};
  tcp::socket socket{io};
  beast::error_code ec;
  if (socket.assign(tcp::v4(), native_socket, ec); ec) {
    close_native_socket(native_socket);
    return;
  }
  std::make_shared<Connection>(std::move(socket), state)->start();
  io.run();
}

void run_auth_server(Sender<std::string> sender) { run_auth_server(std::move(sender), pending_signin()); }

void run_auth_server(Sender<std::string> sender, CompletionGate& gate) {
  auto server = AuthServer::bind_loopback(AUTH_SERVER_PORT, std::move(sender), gate);
  const std::string port = std::to_string(AUTH_SERVER_PORT);
  if (!server) {
    // The return address names "localhost", which a browser may reach on either loopback
    // address: a sign-in now could hand the tokens to whoever holds the port there.
    set_signin_unavailable(server.error().port_taken ? Unavailability::port_taken : Unavailability::cannot_listen);
    console::warn("Failed to start auth server: " + server.error().message);
    return;
  }
  // Available before the line is written, so that whoever sees the line can sign in.
  set_signin_available();
  console::info("Auth callback server listening on port " + port);
  (*server)->run();
  set_signin_unavailable(Unavailability::stopped_listening);
}

}  // namespace velnor::signin
