// The auth callback server on its own, without a window: the same run_auth_server the program
// runs, with a hand-off end that only takes fragments off the channel. For benchmarks and for
// trying the server by hand. Ends when the server gives up (for example, the port is taken).
//
// With no window there is no sign-in button, so nothing could ever start a sign-in: this host
// takes every completion as if it carried the value of one under way (any well-formed value
// will do). The program itself never does.
#include <string>
#include <string_view>
#include <thread>

#include "base/channel.hpp"
#include "signin/pending_signin.hpp"
#include "signin/signin.hpp"

namespace {

struct EveryCompletion final : velnor::signin::CompletionGate {
  bool expects(std::string_view) override { return true; }
  bool take(std::string_view) override { return true; }
};

}  // namespace

int main() {
  auto [sender, receiver] = velnor::make_channel<std::string>();
  std::thread drain([rx = std::move(receiver)]() mutable {
    while (rx.receive()) {
    }
  });
  EveryCompletion gate;
  velnor::signin::run_auth_server(std::move(sender), gate);
  drain.join();
  return 1;
}
