// The command catalogue as constant data. Each area lists all its commands, granted first; its
// default set names the allow permissions the one grant enables.
#include "config/command_catalogue.hpp"

#include <algorithm>

#include "config/external_schemes.hpp"

namespace velnor::config {

namespace {

// app: 7 of 14 in the default set
constexpr std::string_view APP_COMMANDS[] = {
    "name", "version", "shell_version", "identifier", "package_kind", "register_listener",
    "remove_listener", "show", "hide", "default_window_icon", "list_data_stores",
    "remove_data_store", "set_theme", "set_dock_visibility",
};
constexpr std::string_view APP_DEFAULT[] = {
    "allow-name", "allow-version", "allow-shell-version", "allow-identifier", "allow-package-kind",
    "allow-register-listener", "allow-remove-listener",
};

// event: 4 of 4 in the default set
constexpr std::string_view EVENT_COMMANDS[] = {
    "listen", "unlisten", "emit", "emit_to",
};
constexpr std::string_view EVENT_DEFAULT[] = {
    "allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to",
};

// image: 5 of 5 in the default set
constexpr std::string_view IMAGE_COMMANDS[] = {
    "from_rgba", "from_bytes", "from_path", "rgba", "size",
};
constexpr std::string_view IMAGE_DEFAULT[] = {
    "allow-from-rgba", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size",
};

// menu: 22 of 22 in the default set
constexpr std::string_view MENU_COMMANDS[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
    "set_enabled", "set_accelerator", "is_checked", "set_checked", "set_icon",
    "set_as_window_list_menu", "set_as_help_menu",
};
constexpr std::string_view MENU_DEFAULT[] = {
    "allow-new", "allow-append", "allow-prepend", "allow-insert", "allow-remove",
    "allow-remove-at", "allow-items", "allow-get", "allow-popup", "allow-create-default",
    "allow-set-as-app-menu", "allow-set-as-window-menu", "allow-text", "allow-set-text",
    "allow-is-enabled", "allow-set-enabled", "allow-set-accelerator", "allow-is-checked",
    "allow-set-checked", "allow-set-icon", "allow-set-as-window-list-menu",
    "allow-set-as-help-menu",
};

// path: 8 of 8 in the default set
constexpr std::string_view PATH_COMMANDS[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
    "is_absolute",
};
constexpr std::string_view PATH_DEFAULT[] = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join", "allow-dirname",
    "allow-extname", "allow-basename", "allow-is-absolute",
};

// resources: 1 of 1 in the default set
constexpr std::string_view RESOURCES_COMMANDS[] = {
    "close",
};
constexpr std::string_view RESOURCES_DEFAULT[] = {
    "allow-close",
};

// tray: 11 of 11 in the default set
constexpr std::string_view TRAY_COMMANDS[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click",
};
constexpr std::string_view TRAY_DEFAULT[] = {
    "allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
    "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
    "allow-set-icon-as-template", "allow-set-show-menu-on-left-click",
};

// webview: 4 of 18 in the default set
constexpr std::string_view WEBVIEW_COMMANDS[] = {
    "list", "position", "size", "toggle_devtools", "create", "create_window", "close", "hide",
    "show", "set_size", "set_position", "set_focus", "set_zoom", "set_background_color",
    "set_auto_resize", "clear_all_browsing_data", "print", "move_to_window",
};
constexpr std::string_view WEBVIEW_DEFAULT[] = {
    "allow-list", "allow-position", "allow-size", "allow-toggle-devtools",
};

// window: 26 of 76 in the default set
constexpr std::string_view WINDOW_COMMANDS[] = {
    "list", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "is_always_on_top", "title", "theme", "current_monitor", "primary_monitor",
    "monitor_from_point", "available_monitors", "cursor_position", "title_bar_toggle_maximize",
    "create", "center", "close", "destroy", "hide", "show", "maximize", "unmaximize", "minimize",
    "unminimize", "toggle_maximize", "request_user_attention", "set_always_on_top",
    "set_always_on_bottom", "set_background_color", "set_badge_count", "set_badge_label",
    "set_closable", "set_maximizable", "set_minimizable", "set_resizable", "set_focusable",
    "set_enabled", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_shadow", "set_effects",
    "set_focus", "set_fullscreen", "set_simple_fullscreen", "set_icon", "set_overlay_icon",
    "set_ignore_cursor_events", "set_min_size", "set_max_size", "set_size_constraints",
    "set_position", "set_size", "set_progress_bar", "set_skip_taskbar", "set_theme", "set_title",
    "set_title_bar_style", "set_visible_on_all_workspaces", "start_dragging",
    "start_resize_dragging",
};
constexpr std::string_view WINDOW_DEFAULT[] = {
    "allow-list", "allow-scale-factor", "allow-inner-position", "allow-outer-position",
    "allow-inner-size", "allow-outer-size", "allow-is-fullscreen", "allow-is-minimized",
    "allow-is-maximized", "allow-is-focused", "allow-is-decorated", "allow-is-resizable",
    "allow-is-maximizable", "allow-is-minimizable", "allow-is-closable", "allow-is-visible",
    "allow-is-enabled", "allow-is-always-on-top", "allow-title", "allow-theme",
    "allow-current-monitor", "allow-primary-monitor", "allow-monitor-from-point",
    "allow-available-monitors", "allow-cursor-position", "allow-title-bar-toggle-maximize",
};

// notification: 16 of 16 in the default set
constexpr std::string_view NOTIFICATION_COMMANDS[] = {
    "is_permission_granted", "request_permission", "check_permissions", "permission_state",
    "notify", "show", "batch", "cancel", "get_pending", "get_active", "remove_active",
    "register_action_types", "register_listener", "list_channels", "create_channel",
    "delete_channel",
};
constexpr std::string_view NOTIFICATION_DEFAULT[] = {
    "allow-is-permission-granted", "allow-request-permission", "allow-check-permissions",
    "allow-permission-state", "allow-notify", "allow-show", "allow-batch", "allow-cancel",
    "allow-get-pending", "allow-get-active", "allow-remove-active", "allow-register-action-types",
    "allow-register-listener", "allow-list-channels", "allow-create-channel",
    "allow-delete-channel",
};

// opener: 2 of 3 in the default set
constexpr std::string_view OPENER_COMMANDS[] = {
    "open_url", "reveal_item_in_dir", "open_path",
};
constexpr std::string_view OPENER_DEFAULT[] = {
    "allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls",
};

// shell: 1 of 5 in the default set
constexpr std::string_view SHELL_COMMANDS[] = {
    "open", "execute", "spawn", "stdin_write", "kill",
};
constexpr std::string_view SHELL_DEFAULT[] = {
    "allow-open",
};

// signin: 1 of 1 in the default set (the permission check admits the service's own pages in
// `main`; the command admits their top document only)
constexpr std::string_view SIGNIN_COMMANDS[] = {
    "begin",
};
constexpr std::string_view SIGNIN_DEFAULT[] = {
    "allow-begin",
};

// The opener may hand only the kinds of address that leave the window to the system.
constexpr ScopePermission OPENER_SCOPES[] = {{"allow-default-urls", EXTERNAL_ADDRESS_PREFIXES}};

constexpr CommandArea AREAS[] = {
    {"app", APP_COMMANDS, APP_DEFAULT, {}},
    {"event", EVENT_COMMANDS, EVENT_DEFAULT, {}},
    {"image", IMAGE_COMMANDS, IMAGE_DEFAULT, {}},
    {"menu", MENU_COMMANDS, MENU_DEFAULT, {}},
    {"path", PATH_COMMANDS, PATH_DEFAULT, {}},
    {"resources", RESOURCES_COMMANDS, RESOURCES_DEFAULT, {}},
    {"tray", TRAY_COMMANDS, TRAY_DEFAULT, {}},
    {"webview", WEBVIEW_COMMANDS, WEBVIEW_DEFAULT, {}},
    {"window", WINDOW_COMMANDS, WINDOW_DEFAULT, {}},
    {"notification", NOTIFICATION_COMMANDS, NOTIFICATION_DEFAULT, {}},
    {"opener", OPENER_COMMANDS, OPENER_DEFAULT, OPENER_SCOPES},
    {"shell", SHELL_COMMANDS, SHELL_DEFAULT, {}},
    {"signin", SIGNIN_COMMANDS, SIGNIN_DEFAULT, {}},
};

std::string kebab(std::string_view command) {
  std::string out(command);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

}  // namespace

std::span<const CommandArea> command_catalogue() { return AREAS; }

bool is_catalogued(std::string_view command) {
  const auto dot = command.find('.');
  if (dot == std::string_view::npos) return false;
  const auto area_name = command.substr(0, dot), name = command.substr(dot + 1);
  for (const auto& area : AREAS)
    if (area.name == area_name) return std::find(area.commands.begin(), area.commands.end(), name) != area.commands.end();
  return false;
}

std::string command_id(std::string_view area, std::string_view command) {
  std::string id(area);
  id += '.';
  id += command;
  return id;
}

std::string allow_permission(std::string_view area, std::string_view command) {
  return std::string(area) + ":allow-" + kebab(command);
}

std::string deny_permission(std::string_view area, std::string_view command) {
  return std::string(area) + ":deny-" + kebab(command);
}

std::vector<Permission> area_permissions(const CommandArea& area) {
  std::vector<Permission> out;
  out.reserve(area.commands.size() * 2 + area.scope_permissions.size());
  for (auto command : area.commands) {
    out.push_back({allow_permission(area.name, command), true, {command_id(area.name, command)}, {}});
    out.push_back({deny_permission(area.name, command), false, {command_id(area.name, command)}, {}});
  }
  for (const auto& scope : area.scope_permissions) {
    Permission p{std::string(area.name) + ":" + std::string(scope.name), true, {}, {}};
    for (auto prefix : scope.allow_prefixes) p.scope_allow.push_back(std::string(prefix) + "*");
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace velnor::config
