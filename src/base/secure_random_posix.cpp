// The random source on Linux: getrandom(2), which blocks only until the kernel's pool has been
// seeded once at boot and never returns predictable bytes.
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "base/secure_random.hpp"

namespace velnor {

Expected<void> fill_secure_random(std::span<std::byte> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("no random source: ") + std::strerror(errno));
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace velnor
