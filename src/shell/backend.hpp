// The program's way into the backend compiled in (VELNOR_BACKEND: shell/gtk on Linux, shell/win32
// on Windows): `make_backend` brings up the platform, and `run` hands the main thread to the
// portable start-up sequence (shell/shell.hpp) on the platform's loop. The engine-facing seam,
// where every rule is the portable shell's, is shell/engine.hpp and shell/view_controller.hpp.
#pragma once
#include <memory>
#include <vector>

#include "shell/application.hpp"

namespace velnor::shell {

struct AppSpec {
  Context context;
  std::vector<Extension> extensions;
  std::vector<HostService> services;
  SetupHook setup;
  std::shared_ptr<desktop::Desktop> desktop;  // null: no address leaves the program, no download is announced
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Runs the shell's start-up on this thread: the configured windows, the set-up hook, the event
  // loop; ends the process.
  [[noreturn]] virtual void run() = 0;
};

Expected<std::unique_ptr<Backend>> make_backend(AppSpec spec);

}  // namespace velnor::shell
