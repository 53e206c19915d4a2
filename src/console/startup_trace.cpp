#include "console/startup_trace.hpp"

#include <chrono>
#include <cstdlib>
#include <string>

#include "console/console.hpp"

namespace velnor::startup_trace {

void mark(std::string_view phase) {
  static const bool enabled = std::getenv("VELNOR_STARTUP_TRACE") != nullptr;
  if (!enabled) return;
  // The steady clock is the system's monotonic one, which the benchmarks read in other
  // processes too.
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  console::warn("startup: " + std::string(phase) + " at " +
                std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

}  // namespace velnor::startup_trace
