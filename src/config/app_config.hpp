// The application's constant configuration: identity, the one window, where its pages come from
// and the web view's security settings. Fixed at build time; the program reads no file of its own
// and no setting from the environment (only the two switches that measure it: CMakeLists.txt).
// Every field here is acted on by every backend: one that nothing reads would only mislead
// whoever changes it.
#pragma once
#include <optional>
#include <string_view>

#include "velnor/build_settings.hpp"

namespace velnor::config {

struct Identity {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
};

struct PackageInfo {
  std::string_view description;  // the About box's comment
};

struct Size {
  double width;
  double height;
};

struct WindowConfig {
  std::string_view label;
  bool create_at_start;
  std::string_view page;  // relative to the frontend location; "index.html" means the root itself
  std::string_view title;
  Size inner_size;
  Size min_inner_size;
  std::optional<Size> max_inner_size;
  bool centered;
  bool resizable, maximizable, minimizable, closable;  // the window area reports the middle two
  bool fullscreen, maximized;
  bool visible, focus, focusable;
  bool decorations;
  bool always_on_top, always_on_bottom;
  bool skip_taskbar;
  bool zoom_hotkeys;  // Ctrl+plus/minus/0 zoom the page
  bool javascript;
};

// What the web view's pages get beyond the page itself. The backend does one fixed thing for
// each; it checks at compile time that these state it.
struct SecurityConfig {
  std::optional<std::string_view> csp;  // a content security policy injected into every page
  bool freeze_prototype;                // Object.prototype frozen before the page's scripts run
  bool global_host_api;                 // a ready-made host API object in every page
};

struct AppConfig {
  Identity identity;
  PackageInfo package;
  WindowConfig window;  // the one window, labelled `main`
  std::string_view frontend_location;
  std::string_view service_url;
  SecurityConfig security;
};

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// A domain setting must be a plain lower-case host name: an empty one would turn a suffix match
// into "." (every host with a trailing dot), an upper-case one would never match a parsed host.
constexpr bool is_plain_domain(std::string_view d) {
  if (d.empty() || d.front() == '.' || d.back() == '.') return false;
  for (char c : d) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

// "https://host[:port][/...]" -> "host"; empty for anything else.
constexpr std::string_view host_of_origin(std::string_view origin) {
  constexpr std::string_view PREFIX = "https://";
  if (origin.substr(0, PREFIX.size()) != PREFIX) return {};
  std::string_view rest = origin.substr(PREFIX.size());
  return rest.substr(0, rest.find_first_of(":/?#"));
}

// The host name of the service origin. Being a plain lower-case name, it is also exactly what
// the URL parser gives as the hostname of the service's pages.
inline constexpr std::string_view SERVICE_DOMAIN = host_of_origin(build::SERVICE_ORIGIN);
static_assert(is_plain_domain(SERVICE_DOMAIN), "VELNOR_SERVICE_ORIGIN must be https://<lower-case host name>");

// "https://<service domain>/" and "https://<service domain>/app", assembled at compile time.
namespace detail {
template <std::size_t N>
struct FixedString {
  char data[N]{};
  std::size_t size = 0;
  constexpr FixedString(std::string_view a, std::string_view b) {
    for (char c : a) data[size++] = c;
    for (char c : b) data[size++] = c;
  }
  constexpr std::string_view view() const { return {data, size}; }
};
inline constexpr FixedString<build::SERVICE_ORIGIN.size() + 2> FRONTEND{build::SERVICE_ORIGIN, "/"};
inline constexpr FixedString<build::SERVICE_ORIGIN.size() + 5> SERVICE{build::SERVICE_ORIGIN, "/app"};
}  // namespace detail

inline constexpr AppConfig APP_CONFIG{
    .identity = {.product_name = "Velnor", .version = build::VERSION, .identifier = "com.velnor.app"},
    .package = {.description = "Velnor - Mindmap task manager"},
    .window = {.label = MAIN_WINDOW_LABEL,
               .create_at_start = true,
               .page = "index.html",
               .title = "Velnor",
               .inner_size = {1200, 800},
               .min_inner_size = {800, 600},
               .max_inner_size = std::nullopt,
               .centered = false,
               .resizable = true,
               .maximizable = true,
               .minimizable = true,
               .closable = true,
               .fullscreen = false,
               .maximized = false,
               .visible = true,
               .focus = true,
               .focusable = true,
               .decorations = true,
               .always_on_top = false,
               .always_on_bottom = false,
               .skip_taskbar = false,
               .zoom_hotkeys = true,
               .javascript = true},
    .frontend_location = detail::FRONTEND.view(),
    .service_url = detail::SERVICE.view(),
    .security = {.csp = std::nullopt, .freeze_prototype = false, .global_host_api = false},
};

}  // namespace velnor::config
