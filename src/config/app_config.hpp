// The application's constant configuration: identity, package information, the one window,
// where its pages come from and the web view's security settings. Fixed at build time; the
// program reads no file or environment of its own.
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
  std::string_view name;
  std::string_view version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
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
  bool resizable, maximizable, minimizable, closable;
  bool fullscreen, maximized;
  bool visible, focus, focusable;
  bool decorations, shadow, transparent;
  bool always_on_top, always_on_bottom, visible_on_all_workspaces;
  bool skip_taskbar, content_protected;
  bool drag_drop, incognito, zoom_hotkeys, browser_extensions, javascript, link_previews;
  bool use_https_scheme;
};

struct SecurityConfig {
  std::optional<std::string_view> csp;
  bool freeze_prototype;
  bool global_host_api;  // a ready-made host API object in every page
  bool tray_icon;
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
    .identity = {.product_name = "Velnor", .version = "0.1.0", .identifier = "com.velnor.app"},
    .package = {.name = "Velnor",
                .version = "0.1.0",
                .authors = build::PACKAGE_AUTHOR,
                .description = "Velnor - Mindmap task manager",
                .package_name = "velnor-desktop"},
    .window = {.label = MAIN_WINDOW_LABEL,
               .create_at_start = true,
               .page = "index.html",
               .title = "Velnor",
               .inner_size = {1200, 800},
               .min_inner_size = {800, 600},
               .max_inner_size = std::nullopt,
               .centered = false,
               .resizable = true, .maximizable = true, .minimizable = true, .closable = true,
               .fullscreen = false, .maximized = false,
               .visible = true, .focus = true, .focusable = true,
               .decorations = true, .shadow = true, .transparent = false,
               .always_on_top = false, .always_on_bottom = false, .visible_on_all_workspaces = false,
               .skip_taskbar = false, .content_protected = false,
               .drag_drop = true, .incognito = false, .zoom_hotkeys = false,
               .browser_extensions = false, .javascript = true, .link_previews = true,
               .use_https_scheme = false},
    .frontend_location = detail::FRONTEND.view(),
    .service_url = detail::SERVICE.view(),
    .security = {.csp = std::nullopt, .freeze_prototype = false, .global_host_api = false,
                 .tray_icon = false},
};

}  // namespace velnor::config
