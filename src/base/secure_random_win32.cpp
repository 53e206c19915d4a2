// The system's random source on Windows: the preferred generator of the CNG primitives, the one
// the system keeps seeded itself.
#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/secure_random.hpp"

namespace velnor {

Expected<void> fill_secure_random(std::span<std::byte> out) {
  while (!out.empty()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(out.size(), std::numeric_limits<ULONG>::max()));
    const NTSTATUS status =
        BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) return fail("the system's random source failed (status " + std::to_string(status) + ")");
    out = out.subspan(chunk);
  }
  return {};
}

}  // namespace velnor
