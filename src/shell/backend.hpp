// The seam between the portable shell and a platform backend. One backend is compiled in,
// chosen at build time (shell/gtk on Linux); a WebView2 one would sit beside it.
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
  // Creates the configured windows, runs the set-up hook, dispatches events; ends the process.
  [[noreturn]] virtual void run() = 0;
};

Expected<std::unique_ptr<Backend>> make_backend(AppSpec spec);

}  // namespace velnor::shell
