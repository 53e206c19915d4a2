// Sockets on Windows: a socket is not a file descriptor, and a port is not owned by default. With
// SO_REUSEADDR another program could bind the very same address and take connections meant for
// this one; SO_EXCLUSIVEADDRUSE refuses every later bind of it, and still lets a restarted
// program bind while old connections linger.
#include <winsock2.h>

#include <boost/asio/detail/socket_option.hpp>

#include "signin/native_socket.hpp"

namespace velnor::signin {

// Asio's handle here is the socket with the endpoint it was made for: small, and given up here.
void close_native_socket(NativeSocket socket) {  // NOLINT(performance-unnecessary-value-param)
  ::closesocket(socket);
}

boost::system::error_code own_port(boost::asio::ip::tcp::acceptor& acceptor) {
  using ExclusiveAddressUse = boost::asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  boost::system::error_code ec;
  acceptor.set_option(ExclusiveAddressUse(true), ec);
  return ec;
}

// A port held exclusively by another program answers "access denied" rather than "in use".
bool port_taken(const boost::system::error_code& ec) {
  return ec == boost::asio::error::address_in_use || ec == boost::asio::error::access_denied;
}

}  // namespace velnor::signin
