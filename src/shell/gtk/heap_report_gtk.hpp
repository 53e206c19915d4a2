// Internal to the GTK backend: the allocator's figures on request, for long-session benchmarks.
#pragma once

namespace velnor::shell::gtk {

// Where VELNOR_HEAP_REPORT is set in the environment, each SIGUSR2 makes the event loop write
// one line to stderr with the allocator's figures:
//   [Velnor] heap: in use N bytes, free M bytes, mapped K bytes
// Elsewhere nothing is installed and SIGUSR2 keeps its default action.
void report_heap_on_request();

}  // namespace velnor::shell::gtk
