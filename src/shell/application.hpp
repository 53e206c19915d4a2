// The application builder and the application: start-up describes the application here, the
// platform backend brings it up.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "shell/app_handle.hpp"
#include "base/expected.hpp"
#include "shell/extension.hpp"
#include "shell/host_service.hpp"

namespace velnor::shell {

struct Icon {
  std::span<const std::uint8_t> rgba;  // rows top to bottom
  int width = 0;
  int height = 0;
};

// Everything the application is built from: configuration, permission table, default icon.
struct Context {
  const config::AppConfig* config = nullptr;
  config::PermissionTable permissions;
  Icon default_icon;
  // The same icon in larger sizes (PNG files), offered after the default one, so that docks and
  // task switchers have a sharp one at every size they draw.
  std::vector<std::string_view> larger_icons;
};

// Run once after the configured windows exist; an error ends start-up.
using SetupHook = std::function<Expected<void>(AppHandle)>;

// Hands an address to the system's default program. The backend calls it, on the event loop's
// thread, for a page's request for a new window that it lets out of the program; start-up gives
// it the same desktop the host services open addresses with, so every address that leaves goes
// through one call.
using ExternalOpener = std::function<Expected<void>(const std::string& uri)>;

class Backend;

class Application {
 public:
  class Builder;
  static Builder builder();

  Application(Application&&) noexcept;
  ~Application();
  // Runs the event loop on this thread; ends the process when the last window closes.
  [[noreturn]] void run();

 private:
  explicit Application(std::unique_ptr<Backend> backend);
  std::unique_ptr<Backend> backend_;
};

class Application::Builder {
 public:
  Builder& extension(Extension ext);
  Builder& service(HostService svc);
  Builder& setup(SetupHook hook);
  Builder& external_opener(ExternalOpener opener);
  Expected<Application> build(Context context) &&;

 private:
  std::vector<Extension> extensions_;
  std::vector<HostService> services_;
  SetupHook setup_;
  ExternalOpener external_opener_;
};

}  // namespace velnor::shell
