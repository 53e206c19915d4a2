#include <unistd.h>

#include "signin/native_socket.hpp"

namespace velnor::signin {

void close_native_socket(NativeSocket socket) { ::close(socket); }

}  // namespace velnor::signin
