// The command catalogue as constant data: one row per command, with whether the program's grant
// enables it. Granted rows come first in each area.
#include "config/command_catalogue.hpp"

#include <algorithm>

#include "config/external_schemes.hpp"

namespace velnor::config {

namespace {

// app: 7 of 14 granted
constexpr Command APP[] = {
    {"name", GRANTED},
    {"version", GRANTED},
    {"shell_version", GRANTED},
    {"identifier", GRANTED},
    {"package_kind", GRANTED},
    {"register_listener", GRANTED},
    {"remove_listener", GRANTED},
    {"show", REFUSED},
    {"hide", REFUSED},
    {"default_window_icon", REFUSED},
    {"list_data_stores", REFUSED},
    {"remove_data_store", REFUSED},
    {"set_theme", REFUSED},
    {"set_dock_visibility", REFUSED},
};

// event: 4 of 4 granted
constexpr Command EVENT[] = {
    {"listen", GRANTED},
    {"unlisten", GRANTED},
    {"emit", GRANTED},
    {"emit_to", GRANTED},
};

// image: 5 of 5 granted
constexpr Command IMAGE[] = {
    {"from_rgba", GRANTED}, {"from_bytes", GRANTED}, {"from_path", GRANTED}, {"rgba", GRANTED}, {"size", GRANTED},
};

// menu: 22 of 22 granted
constexpr Command MENU[] = {
    {"new", GRANTED},
    {"append", GRANTED},
    {"prepend", GRANTED},
    {"insert", GRANTED},
    {"remove", GRANTED},
    {"remove_at", GRANTED},
    {"items", GRANTED},
    {"get", GRANTED},
    {"popup", GRANTED},
    {"create_default", GRANTED},
    {"set_as_app_menu", GRANTED},
    {"set_as_window_menu", GRANTED},
    {"text", GRANTED},
    {"set_text", GRANTED},
    {"is_enabled", GRANTED},
    {"set_enabled", GRANTED},
    {"set_accelerator", GRANTED},
    {"is_checked", GRANTED},
    {"set_checked", GRANTED},
    {"set_icon", GRANTED},
    {"set_as_window_list_menu", GRANTED},
    {"set_as_help_menu", GRANTED},
};

// path: 8 of 8 granted
constexpr Command PATH[] = {
    {"resolve_directory", GRANTED}, {"resolve", GRANTED}, {"normalize", GRANTED}, {"join", GRANTED},
    {"dirname", GRANTED},           {"extname", GRANTED}, {"basename", GRANTED},  {"is_absolute", GRANTED},
};

// resources: 1 of 1 granted
constexpr Command RESOURCES[] = {
    {"close", GRANTED},
};

// tray: 11 of 11 granted
constexpr Command TRAY[] = {
    {"new", GRANTED},
    {"get_by_id", GRANTED},
    {"remove_by_id", GRANTED},
    {"set_icon", GRANTED},
    {"set_menu", GRANTED},
    {"set_tooltip", GRANTED},
    {"set_title", GRANTED},
    {"set_visible", GRANTED},
    {"set_temp_dir_path", GRANTED},
    {"set_icon_as_template", GRANTED},
    {"set_show_menu_on_left_click", GRANTED},
};

// webview: 4 of 18 granted
constexpr Command WEBVIEW[] = {
    {"list", GRANTED},
    {"position", GRANTED},
    {"size", GRANTED},
    {"toggle_devtools", GRANTED},
    {"create", REFUSED},
    {"create_window", REFUSED},
    {"close", REFUSED},
    {"hide", REFUSED},
    {"show", REFUSED},
    {"set_size", REFUSED},
    {"set_position", REFUSED},
    {"set_focus", REFUSED},
    {"set_zoom", REFUSED},
    {"set_background_color", REFUSED},
    {"set_auto_resize", REFUSED},
    {"clear_all_browsing_data", REFUSED},
    {"print", REFUSED},
    {"move_to_window", REFUSED},
};

// window: 26 of 76 granted
constexpr Command WINDOW[] = {
    {"list", GRANTED},
    {"scale_factor", GRANTED},
    {"inner_position", GRANTED},
    {"outer_position", GRANTED},
    {"inner_size", GRANTED},
    {"outer_size", GRANTED},
    {"is_fullscreen", GRANTED},
    {"is_minimized", GRANTED},
    {"is_maximized", GRANTED},
    {"is_focused", GRANTED},
    {"is_decorated", GRANTED},
    {"is_resizable", GRANTED},
    {"is_maximizable", GRANTED},
    {"is_minimizable", GRANTED},
    {"is_closable", GRANTED},
    {"is_visible", GRANTED},
    {"is_enabled", GRANTED},
    {"is_always_on_top", GRANTED},
    {"title", GRANTED},
    {"theme", GRANTED},
    {"current_monitor", GRANTED},
    {"primary_monitor", GRANTED},
    {"monitor_from_point", GRANTED},
    {"available_monitors", GRANTED},
    {"cursor_position", GRANTED},
    {"title_bar_toggle_maximize", GRANTED},
    {"create", REFUSED},
    {"center", REFUSED},
    {"close", REFUSED},
    {"destroy", REFUSED},
    {"hide", REFUSED},
    {"show", REFUSED},
    {"maximize", REFUSED},
    {"unmaximize", REFUSED},
    {"minimize", REFUSED},
    {"unminimize", REFUSED},
    {"toggle_maximize", REFUSED},
    {"request_user_attention", REFUSED},
    {"set_always_on_top", REFUSED},
    {"set_always_on_bottom", REFUSED},
    {"set_background_color", REFUSED},
    {"set_badge_count", REFUSED},
    {"set_badge_label", REFUSED},
    {"set_closable", REFUSED},
    {"set_maximizable", REFUSED},
    {"set_minimizable", REFUSED},
    {"set_resizable", REFUSED},
    {"set_focusable", REFUSED},
    {"set_enabled", REFUSED},
    {"set_content_protected", REFUSED},
    {"set_cursor_grab", REFUSED},
    {"set_cursor_icon", REFUSED},
    {"set_cursor_position", REFUSED},
    {"set_cursor_visible", REFUSED},
    {"set_decorations", REFUSED},
    {"set_shadow", REFUSED},
    {"set_effects", REFUSED},
    {"set_focus", REFUSED},
    {"set_fullscreen", REFUSED},
    {"set_simple_fullscreen", REFUSED},
    {"set_icon", REFUSED},
    {"set_overlay_icon", REFUSED},
    {"set_ignore_cursor_events", REFUSED},
    {"set_min_size", REFUSED},
    {"set_max_size", REFUSED},
    {"set_size_constraints", REFUSED},
    {"set_position", REFUSED},
    {"set_size", REFUSED},
    {"set_progress_bar", REFUSED},
    {"set_skip_taskbar", REFUSED},
    {"set_theme", REFUSED},
    {"set_title", REFUSED},
    {"set_title_bar_style", REFUSED},
    {"set_visible_on_all_workspaces", REFUSED},
    {"start_dragging", REFUSED},
    {"start_resize_dragging", REFUSED},
};

// notification: 16 of 16 granted
constexpr Command NOTIFICATION[] = {
    {"is_permission_granted", GRANTED},
    {"request_permission", GRANTED},
    {"check_permissions", GRANTED},
    {"permission_state", GRANTED},
    {"notify", GRANTED},
    {"show", GRANTED},
    {"batch", GRANTED},
    {"cancel", GRANTED},
    {"get_pending", GRANTED},
    {"get_active", GRANTED},
    {"remove_active", GRANTED},
    {"register_action_types", GRANTED},
    {"register_listener", GRANTED},
    {"list_channels", GRANTED},
    {"create_channel", GRANTED},
    {"delete_channel", GRANTED},
};

// opener: 2 of 3 granted
constexpr Command OPENER[] = {
    {"open_url", GRANTED},
    {"reveal_item_in_dir", GRANTED},
    {"open_path", REFUSED},
};

// shell: 1 of 5 granted
constexpr Command SHELL[] = {
    {"open", GRANTED}, {"execute", REFUSED}, {"spawn", REFUSED}, {"stdin_write", REFUSED}, {"kill", REFUSED},
};

// `main`; the command admits their top document only)
constexpr Command SIGNIN[] = {
    {"begin", GRANTED},
};

constexpr CommandArea AREAS[] = {
    {"app", APP, {}},
    {"event", EVENT, {}},
    {"image", IMAGE, {}},
    {"menu", MENU, {}},
    {"path", PATH, {}},
    {"resources", RESOURCES, {}},
    {"tray", TRAY, {}},
    {"webview", WEBVIEW, {}},
    {"window", WINDOW, {}},
    {"notification", NOTIFICATION, {}},
    // The opener may hand only the kinds of address that leave the window to the system.
    {"opener", OPENER, EXTERNAL_ADDRESS_PREFIXES},
    {"shell", SHELL, {}},
    {"signin", SIGNIN, {}},
};

}  // namespace

std::span<const CommandArea> command_catalogue() { return AREAS; }

bool is_catalogued(std::string_view command) {
  const auto dot = command.find('.');
  if (dot == std::string_view::npos) return false;
  const auto area_name = command.substr(0, dot), name = command.substr(dot + 1);
  for (const auto& area : AREAS) {
    if (area.name != area_name) continue;
    return std::any_of(area.commands.begin(), area.commands.end(), [&](const Command& c) { return c.name == name; });
  }
  return false;
}

std::string command_id(std::string_view area, std::string_view command) {
  std::string id(area);
  id += '.';
  id += command;
  return id;
}

}  // namespace velnor::config
