// The auth callback server: the loopback end of the desktop sign-in. The system browser comes
// back to "/auth/callback", gets the callback page, and the page posts the URL fragment with the
// session tokens to "/auth/complete"; each such body goes onto the hand-off channel.
//
// One thread runs everything: connections are served asynchronously, so an idle or slow client
// holds up nobody, while complete requests are handled one at a time in the order they complete.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "base/expected.hpp"

namespace velnor::signin {

enum class Route { callback, complete, not_found };

// Chosen by the raw request-target alone: its first 14 bytes, compared byte for byte.
Route route_for(std::string_view target);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

struct AuthServerLimits {
  // A body beyond this is never buffered: a completion gets 413, other routes are answered
  // without reading it.
  std::size_t max_body_bytes = std::size_t{16} * 1024 * 1024;
  // Browsers may carry a lot of cookies for "localhost"; anything bigger is not a sign-in.
  std::size_t max_header_bytes = std::size_t{64} * 1024;
  // Each phase of a request (header, body, answer) must finish within this, so a connection
  // that sends nothing or trickles bytes is closed instead of kept forever.
  std::chrono::milliseconds phase_timeout{30'000};
  // After a refused or closing answer the rest of the client's upload is read and thrown away
  // for at most this long, so that the client sees the answer instead of a connection reset.
  std::chrono::milliseconds linger_timeout{2'000};
};

class AuthServer {
 public:
  // Binds and listens on address:port (port 0 picks a free one). The error is the system's
  // description of why binding failed. The server owns the sending end from here on.
  static Expected<std::unique_ptr<AuthServer>> bind(std::string_view address, std::uint16_t port,
                                                    Sender<std::string> sender,
                                                    AuthServerLimits limits = {});
  ~AuthServer();
  AuthServer(const AuthServer&) = delete;
  AuthServer& operator=(const AuthServer&) = delete;

  // The port actually bound. Completions must name it in their Host and Origin.
  std::uint16_t port() const;

  // Serves on the calling thread until the listener fails or stop() is called.
  void run();

  // Any thread: makes run() return soon. Connections still open are dropped.
  void stop();

 private:
  struct Impl;
  explicit AuthServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Serves one already connected stream socket (a TCP connection, or one end of a socketpair) on
// the calling thread until the connection ends, exactly as the server serves an accepted one.
// `port` is the port completions must name in their Host and Origin. Takes ownership of the
// descriptor. For tests and fuzzing: the whole request handling without a listener.
void serve_connection(int native_socket, std::uint16_t port, Sender<std::string> sender,
                      AuthServerLimits limits = {});

}  // namespace velnor::signin
