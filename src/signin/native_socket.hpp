// What sockets do differently per platform (native_socket_<platform>.cpp): closing a socket the
// operating system names, and owning a listening port.
#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace velnor::signin {

// A connected socket as the operating system names it, for handing one to the server whole
// (tests and fuzzing serve one end of a socket pair).
using NativeSocket = boost::asio::ip::tcp::socket::native_handle_type;
void close_native_socket(NativeSocket socket);

// Before bind: the options that make the port this program's alone once bound, while a restart
// can still bind it with old connections lingering.
boost::system::error_code own_port(boost::asio::ip::tcp::acceptor& acceptor);
// Whether a bind failed because another program holds the port.
bool port_taken(const boost::system::error_code& ec);

}  // namespace velnor::signin
