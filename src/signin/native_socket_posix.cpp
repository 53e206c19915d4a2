#include <unistd.h>

#include "signin/native_socket.hpp"

namespace velnor::signin {

void close_native_socket(NativeSocket socket) { ::close(socket); }

boost::system::error_code own_port(boost::asio::ip::tcp::acceptor& acceptor) {
  // On POSIX, SO_REUSEADDR lets a restarted program bind while old connections linger in
  // TIME_WAIT; a port that another listener holds is still refused.
  boost::system::error_code ec;
  acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
  return ec;
}

bool port_taken(const boost::system::error_code& ec) { return ec == boost::asio::error::address_in_use; }

}  // namespace velnor::signin
