// The auth callback server on its own, without a window: the same run_auth_server the program
// runs, with a hand-off end that only takes fragments off the channel. For benchmarks and for
// trying the server by hand. Ends when the server gives up (for example, the port is taken).
#include <string>
#include <thread>

#include "base/channel.hpp"
#include "signin/signin.hpp"

int main() {
  auto [sender, receiver] = velnor::make_channel<std::string>();
  std::thread drain([rx = std::move(receiver)]() mutable {
    while (rx.receive()) {
    }
  });
  velnor::signin::run_auth_server(std::move(sender));
  drain.join();
  return 1;
}
