// Without a GPU, WebKit's GL paths run on Mesa's software rasteriser: on the CPU like plain
// painting, but dearer, and on the way to the first page. The UI process brings up EGL to find
// out whether it can share GPU buffers with the web process, before it starts the network process;
// the web process sets up GL drawing on the rasteriser before its first navigation. So without a
// GPU the web process draws on the CPU from the start and hands its pixels over in shared memory,
// and accelerated compositing is off (`gpu_available`, used for the view's settings).
#include <glib.h>

#include "shell/gtk/window_care_gtk.hpp"
#include "shell/rendering.hpp"

namespace velnor::shell {

void choose_rendering() {
  if (gtk::gpu_available()) return;
  // Not overwritten: a user who set either has the last word.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
}

bool gtk::gpu_available() {
  // A DRM render node is how a GPU is offered to programs that render off-screen.
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

}  // namespace velnor::shell
