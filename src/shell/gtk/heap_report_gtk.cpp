#include "shell/gtk/heap_report_gtk.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <malloc.h>

#include <csignal>
#include <cstdio>

namespace velnor::shell::gtk {
namespace {

gboolean write_heap_line(gpointer) {
  // Summed over every arena, so the worker threads' allocations count too.
  const struct mallinfo2 info = mallinfo2();
  std::fprintf(stderr, "[Velnor] heap: in use %zu bytes, free %zu bytes, mapped %zu bytes\n", info.uordblks,
               info.fordblks, info.hblkhd);
  std::fflush(stderr);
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
