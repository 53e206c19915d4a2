#include "signin/page_load.hpp"

#include "config/app_config.hpp"
#include "signin/signin.hpp"
#include "url/url.hpp"

namespace velnor::signin {

bool mentions_service_domain(std::string_view href) {
  const std::string_view domain = config::SERVICE_DOMAIN;
  // An unusable service origin must not turn into "every page matches".
  return !domain.empty() && href.find(domain) != std::string_view::npos;
}

const std::string& rendered_signin_override() {
  static const std::string script = [] {
    std::string text(SIGNIN_OVERRIDE_SCRIPT);
    if (auto at = text.find(PORT_PLACEHOLDER); at != std::string::npos) {
      text.replace(at, PORT_PLACEHOLDER.size(), std::to_string(AUTH_SERVER_PORT));
    }
    return text;
  }();
  return script;
}

void inject_signin_override(shell::WebView& view) {
  view.evaluate_script(rendered_signin_override());
}

void handle_page_load(shell::WebView& view, const shell::PageLoadEvent& event) {
  if (mentions_service_domain(event.url.href())) inject_signin_override(view);
}

}  // namespace velnor::signin
