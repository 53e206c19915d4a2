#include "base/startup_trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace velnor::startup_trace {

void mark(std::string_view phase) {
  static const bool enabled = std::getenv("VELNOR_STARTUP_TRACE") != nullptr;
  if (!enabled) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::fprintf(stderr, "[Velnor] startup: %.*s at %lld\n", static_cast<int>(phase.size()), phase.data(),
               static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
  std::fflush(stderr);
}

}  // namespace velnor::startup_trace
