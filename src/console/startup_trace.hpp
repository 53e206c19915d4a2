// Milestones of start-up, for the benchmark that shows where start-up time goes.
#pragma once
#include <string_view>

namespace velnor::startup_trace {

// Where VELNOR_STARTUP_TRACE is set in the environment, writes one line to stderr:
//   [Velnor] startup: <phase> at <nanoseconds on the monotonic clock>
// (the clock a launcher's own time.monotonic() reads, so it can subtract its launch time).
// Elsewhere it does nothing. Any thread may call it.
void mark(std::string_view phase);

}  // namespace velnor::startup_trace
