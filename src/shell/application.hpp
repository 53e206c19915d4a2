// The application builder and the application: start-up describes the application here, the
// platform backend brings it up.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/expected.hpp"
#include "config/app_config.hpp"
#include "config/permissions.hpp"
#include "desktop/desktop.hpp"
#include "shell/app_handle.hpp"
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
  // The one desktop every address leaving the program goes through (the backend's outside links
  // and new windows, as the host services' commands), and downloads are announced by.
  Builder& desktop(std::shared_ptr<desktop::Desktop> desktop);
  Expected<Application> build(Context context) &&;

 private:
  std::vector<Extension> extensions_;
  std::vector<HostService> services_;
  SetupHook setup_;
  std::shared_ptr<desktop::Desktop> desktop_;
};

}  // namespace velnor::shell
