// The auth callback server: the loopback end of the desktop sign-in. The system browser comes
// back to "/auth/callback/<value>", gets the callback page, and the page posts the URL fragment
// with the session tokens (or the PKCE code) to "/auth/complete/<value>"; a completion the
// exchange takes (auth_exchange.hpp: only the sign-in under way, once) goes onto the hand-off
// channel. This file is the transport: sockets, parsing, limits and deadlines.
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
#include "signin/auth_exchange.hpp"
#include "signin/native_socket.hpp"
#include "signin/pending_signin.hpp"

namespace velnor::signin {

struct AuthServerLimits {
  // Only a completion's body is read; beyond this it is never buffered, and the completion gets
  // 413. Other routes read no body at all.
  std::size_t max_body_bytes = std::size_t{16} * 1024 * 1024;
  // Browsers may carry a lot of cookies for "localhost"; anything bigger is not a sign-in.
  std::size_t max_header_bytes = std::size_t{64} * 1024;
  // A browser sends its request head at once; a connection that has not within this (idle,
  // between requests, or trickling bytes) is closed.
  std::chrono::milliseconds header_timeout{10'000};
  // The other phases of a request (body, answer) must each finish within this, so a stalled
  // client is closed instead of kept forever.
  std::chrono::milliseconds phase_timeout{30'000};
  // Open connections at most. A new one beyond it takes the place of the oldest connection that
  // is not carrying a completion, so that clients that only hold connections open cannot keep a
  // sign-in out; when every one is carrying a completion, the new one is closed at once.
  std::size_t max_connections = 128;
  // After a refused or closing answer the rest of the client's upload is read and thrown away
  // for at most this long, so that the client sees the answer instead of a connection reset.
  std::chrono::milliseconds linger_timeout{2'000};
};

struct BindError {
  std::string message;      // the address and the system's description of the failure
  bool port_taken = false;  // another program holds the port on one of the addresses
};

class AuthServer {
 public:
  // Binds and listens on address:port (port 0 picks a free one). The server owns the sending end
  // from here on, and asks `gate` before it takes a completion; the gate must outlive it.
  static Expected<std::unique_ptr<AuthServer>, BindError> bind(std::string_view address, std::uint16_t port,
                                                               Sender<std::string> sender, CompletionGate& gate,
                                                               AuthServerLimits limits = {});

  // The same on every loopback address the machine has: 127.0.0.1, and ::1 unless the machine
  // has no IPv6 loopback. Fails unless the port is held on each of them, since a browser may try
  // either for "localhost". With port 0 the port is chosen for 127.0.0.1 and taken on ::1 too.
  static Expected<std::unique_ptr<AuthServer>, BindError> bind_loopback(std::uint16_t port, Sender<std::string> sender,
                                                                        CompletionGate& gate,
                                                                        AuthServerLimits limits = {});
  ~AuthServer();
  AuthServer(const AuthServer&) = delete;
  AuthServer& operator=(const AuthServer&) = delete;

  // The port actually bound. Completions must name it in their Host and Origin.
  std::uint16_t port() const;
  // How many addresses it listens on.
  std::size_t listeners() const;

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
void serve_connection(NativeSocket native_socket, std::uint16_t port, Sender<std::string> sender, CompletionGate& gate,
                      AuthServerLimits limits = {});

}  // namespace velnor::signin
