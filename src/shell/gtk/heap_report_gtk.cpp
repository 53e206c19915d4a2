#include "shell/gtk/heap_report_gtk.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <malloc.h>

#include <csignal>
#include <string>

#include "console/console.hpp"

namespace velnor::shell::gtk {
namespace {

gboolean write_heap_line(gpointer) {
  // Summed over every arena, so the worker threads' allocations count too.
  const struct mallinfo2 info = mallinfo2();
  console::warn("heap: in use " + std::to_string(info.uordblks) + " bytes, free " + std::to_string(info.fordblks) +
                " bytes, mapped " + std::to_string(info.hblkhd) + " bytes");
  return G_SOURCE_CONTINUE;
}

}  // namespace

void report_heap_on_request() {
  if (!g_getenv("VELNOR_HEAP_REPORT")) return;
  // Taken on the loop's own thread, between events: never inside an allocation. Not SIGUSR1:
  // the JavaScript engine suspends threads with it for its collector, and a handler of ours in
  // its place deadlocks the collector.
  g_unix_signal_add(SIGUSR2, write_heap_line, nullptr);
}

}  // namespace velnor::shell::gtk
