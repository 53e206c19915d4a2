#include "shell/application.hpp"

#include <cstdlib>

#include "shell/backend.hpp"

namespace velnor::shell {

Application::Builder Application::builder() { return Builder{}; }

Application::Application(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
Application::Application(Application&&) noexcept = default;
Application::~Application() = default;

void Application::run() {
  backend_->run();
  std::abort();  // the backend ends the process; never reached
}

Application::Builder& Application::Builder::extension(Extension ext) {
  extensions_.push_back(std::move(ext));
  return *this;
}

Application::Builder& Application::Builder::service(HostService svc) {
  services_.push_back(std::move(svc));
  return *this;
}

Application::Builder& Application::Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Application::Builder& Application::Builder::desktop(std::shared_ptr<desktop::Desktop> desktop) {
  desktop_ = std::move(desktop);
  return *this;
}

Expected<Application> Application::Builder::build(Context context) && {
  auto backend = make_backend(AppSpec{std::move(context), std::move(extensions_), std::move(services_),
                                      std::move(setup_), std::move(desktop_)});
  if (!backend) return fail(backend.error());
  return Application(std::move(*backend));
}

}  // namespace velnor::shell
