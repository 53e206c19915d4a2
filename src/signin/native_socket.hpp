// A connected socket as the operating system names it, for handing one to the server whole
// (tests and fuzzing serve one end of a socket pair). Closing one is the platform's call.
#pragma once
#include <boost/asio/ip/tcp.hpp>

namespace velnor::signin {

using NativeSocket = boost::asio::ip::tcp::socket::native_handle_type;

void close_native_socket(NativeSocket socket);

}  // namespace velnor::signin
