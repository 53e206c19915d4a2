// The menu area: the page builds menus from items held by handle, edits them, shows them as a
// pop-up, installs them as a window's menu bar (or every window's, for the application menu)
// and hands them to tray icons. The tree is the truth; every change draws the installed menus
// again. Choosing an item raises MENU_EVENT with its id in the pages; the predefined items do
// their own job (copy, paste, minimise, close...) in the window they belong to.
#include "shell/gtk/builtin/menu_args.hpp"

namespace velnor::shell::gtk::builtin {

namespace {

CommandResult new_handle(State& s, const std::shared_ptr<MenuNode>& node) {
  auto rid = s.resources.add(node);
  if (!rid) return fail(rid.error());
  return Json::array({*rid, node->id()});
}

Expected<std::shared_ptr<MenuNode>> default_menu(State& s) {
  auto sub = [](std::string text, std::vector<std::string> items) {
    Json list = Json::array();
    for (auto& item : items) list.push_back({{"item", item}});
    return Json{{"kind", "submenu"}, {"text", text}, {"items", list}};
  };
  Json options{{"items",
                {sub("&File", {"CloseWindow", "Quit"}),
                 sub("&Edit", {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "Separator",
                               "SelectAll"}),
                 sub("&View", {"Fullscreen"}),
                 sub("&Window", {"Minimize", "Maximize", "Separator", "CloseWindow"}),
                 sub("&Help", {"About"})}}};
  return create_node(s, MenuKind::menu, options);
}

using NodeFn = std::function<CommandResult(State&, MenuNode&, const Invocation&)>;
// A command on one item; a change draws the installed menus again.
AreaHandler on_node(NodeFn fn, bool changes = false) {
  return [fn = std::move(fn), changes](State& s, const Invocation& inv) -> CommandResult {
    auto node = node_arg(s, inv.args, "rid");
    if (!node) return fail(node.error());
    auto result = fn(s, **node, inv);
    if (result && changes) refresh_menus(s);
    return result;
  };
}

Expected<void> require(const MenuNode& node, std::initializer_list<MenuKind> kinds,
                        std::string_view what) {
  for (auto k : kinds) {
    if (node.menu_kind() == k) return {};
  }
  return fail("a " + std::string(node.kind()) + " has no " + std::string(what));
}

CommandResult insert_items(State& s, const Invocation& inv, std::optional<std::size_t> position) {
  auto menu = container_arg(s, inv.args);
  if (!menu) return fail(menu.error());
  auto items = items_arg(s, inv.args);
  if (!items) return fail(items.error());
  std::size_t at = position.value_or((*menu)->children().size());
  if (at > (*menu)->children().size()) {
    return fail("position " + std::to_string(at) + " is past the end of a menu of " +
                std::to_string((*menu)->children().size()) + " items");
  }
  for (auto& item : *items) {
    if (auto ok = (*menu)->insert(item, at++); !ok) return fail(ok.error());
  }
  refresh_menus(s);
  return Json(nullptr);
}

Json previous_handle(State& s, const std::shared_ptr<MenuNode>& previous) {
  if (!previous) return nullptr;
  auto handle = handle_of(s, previous);
  return handle ? *handle : Json(nullptr);
}

}  // namespace

HostService menu_area(const StatePtr& state) {
  return make_area(
      "menu", state,
      {
          {"new", [](State& s, const Invocation& inv) -> CommandResult {
             auto kind_name = string_arg(inv.args, "kind");
             if (!kind_name) return fail(kind_name.error());
             auto kind = menu_kind_from_name(*kind_name);
             if (!kind) return fail("unknown menu item kind \"" + *kind_name + "\"");
             const Json& options = inv.args.contains("options") ? inv.args["options"] : inv.args;
             auto node = create_node(s, *kind, options);
             if (!node) return fail(node.error());
             return new_handle(s, *node);
           }},
          {"append", [](State& s, const Invocation& inv) { return insert_items(s, inv, std::nullopt); }},
          {"prepend", [](State& s, const Invocation& inv) { return insert_items(s, inv, 0); }},
          {"insert", [](State& s, const Invocation& inv) -> CommandResult {
             auto position = integer_arg(inv.args, "position", 0, UINT32_MAX);
             if (!position) return fail(position.error());
             return insert_items(s, inv, static_cast<std::size_t>(*position));
           }},
          {"remove", [](State& s, const Invocation& inv) -> CommandResult {
             auto menu = container_arg(s, inv.args);
             if (!menu) return fail(menu.error());
             auto it = inv.args.find("item");
             if (it == inv.args.end()) return fail("missing argument \"item\"");
             if (it->is_object()) return fail("the item to remove is given by its handle");
             auto item = item_from(s, *it);
             if (!item) return fail(item.error());
             if (auto ok = (*menu)->remove(**item); !ok) return fail(ok.error());
             refresh_menus(s);
             return Json(nullptr);
           }},
          {"remove_at", [](State& s, const Invocation& inv) -> CommandResult {
             auto menu = container_arg(s, inv.args);
             if (!menu) return fail(menu.error());
             auto position = integer_arg(inv.args, "position", 0, UINT32_MAX);
             if (!position) return fail(position.error());
             auto removed = (*menu)->remove_at(static_cast<std::size_t>(*position));
             if (!removed) return fail(removed.error());
             refresh_menus(s);
             return handle_of(s, *removed);
           }},
          {"items", [](State& s, const Invocation& inv) -> CommandResult {
             auto menu = container_arg(s, inv.args);
             if (!menu) return fail(menu.error());
             Json all = Json::array();
             for (const auto& child : (*menu)->children()) {
               auto handle = handle_of(s, child);
               if (!handle) return fail(handle.error());
               all.push_back(*handle);
             }
             return all;
           }},
          {"get", [](State& s, const Invocation& inv) -> CommandResult {
             auto menu = container_arg(s, inv.args);
             if (!menu) return fail(menu.error());
             auto id = string_arg(inv.args, "id");
             if (!id) return fail(id.error());
             auto found = (*menu)->find(*id);
             if (!found) return Json(nullptr);
             return handle_of(s, found);
           }},
          // At the pointer, or at {x, y} (physical pixels in the window's client area).
          {"popup", [](State& s, const Invocation& inv) -> CommandResult {
             auto menu = container_arg(s, inv.args);
             if (!menu) return fail(menu.error());
             auto window = target_window(s, inv);
             if (!window) return fail(window.error());
             GtkWidget* toplevel = GTK_WIDGET((*window)->window);
             GdkWindow* gdk = gtk_widget_get_window(toplevel);
             if (!gdk || !gtk_widget_get_mapped(toplevel)) return fail("the window is not shown");
             GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
             GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
             GdkRectangle at{0, 0, 1, 1};
             if (auto pos = inv.args.find("at"); pos != inv.args.end() && pos->is_object()) {
               auto x = number_arg(*pos, "x");
               if (!x) return fail(x.error());
               auto y = number_arg(*pos, "y");
               if (!y) return fail(y.error());
               int scale = gtk_widget_get_scale_factor(toplevel);
               at.x = static_cast<int>(*x / scale);
               at.y = static_cast<int>(*y / scale);
             } else if (pointer) {
               gdk_window_get_device_position(gdk, pointer, &at.x, &at.y, nullptr);
             }
             GtkWidget* popup = build_gtk_menu(s.shared_from_this(), *menu, (*window)->label);
             g_object_ref_sink(popup);
             gtk_menu_attach_to_widget(GTK_MENU(popup), toplevel, nullptr);
             g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                                // Gone once it closes; not inside its own signal.
                                g_idle_add(+[](gpointer m) -> gboolean {
                                  gtk_widget_destroy(GTK_WIDGET(m));
                                  g_object_unref(m);
                                  return G_SOURCE_REMOVE;
                                }, shell);
                              }), nullptr);
             // Menus want the event that opened them; a command has none, so make one.
             GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
             trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
             trigger->button.time = GDK_CURRENT_TIME;
             trigger->button.button = 3;
             if (pointer) gdk_event_set_device(trigger, pointer);
             gtk_menu_popup_at_rect(GTK_MENU(popup), gdk, &at, GDK_GRAVITY_NORTH_WEST,
                                    GDK_GRAVITY_NORTH_WEST, trigger);
             gdk_event_free(trigger);
             return Json(nullptr);
           }},
          {"create_default", [](State& s, const Invocation&) -> CommandResult {
             auto menu = default_menu(s);
             if (!menu) return fail(menu.error());
             return new_handle(s, *menu);
           }},
          // Linux has no global menu of its own: the application menu becomes the menu bar of
          // every window that has none of its own.
          {"set_as_app_menu", [](State& s, const Invocation& inv) -> CommandResult {
             auto menu = top_menu_arg(s, inv.args);
             if (!menu) return fail(menu.error());
             auto previous = std::exchange(s.app_menu, *menu);
             refresh_menus(s);
             return previous_handle(s, previous == *menu ? nullptr : previous);
           }},
          {"set_as_window_menu", [](State& s, const Invocation& inv) -> CommandResult {
             auto menu = top_menu_arg(s, inv.args);
             if (!menu) return fail(menu.error());
             auto window = target_window(s, inv);
             if (!window) return fail(window.error());
             if (!(*window)->content) return fail("this window has no place for a menu bar");
             auto& slot = s.window_menus[(*window)->label];
             auto previous = std::exchange(slot, *menu);
             refresh_menus(s);
             return previous_handle(s, previous == *menu ? nullptr : previous);
           }},
          {"text", on_node([](State&, MenuNode& n, const Invocation&) -> CommandResult {
             if (n.menu_kind() == MenuKind::menu) return fail("a menu has no text");
             return Json(n.text);
           })},
          {"set_text", on_node([](State&, MenuNode& n, const Invocation& inv) -> CommandResult {
             if (n.menu_kind() == MenuKind::menu) return fail("a menu has no text");
             auto text = string_arg(inv.args, "text");
             if (!text) return fail(text.error());
             n.text = *text;
             return Json(nullptr);
           }, true)},
          {"is_enabled", on_node([](State&, MenuNode& n, const Invocation&) -> CommandResult {
             if (n.menu_kind() == MenuKind::menu) return fail("a menu cannot be disabled");
             return Json(n.enabled);
           })},
          {"set_enabled", on_node([](State&, MenuNode& n, const Invocation& inv) -> CommandResult {
             if (n.menu_kind() == MenuKind::menu) return fail("a menu cannot be disabled");
             auto enabled = bool_arg(inv.args, "enabled");
             if (!enabled) return fail(enabled.error());
             n.enabled = *enabled;
             return Json(nullptr);
           }, true)},
          {"set_accelerator", on_node([](State&, MenuNode& n, const Invocation& inv) -> CommandResult {
             if (auto ok = require(n, {MenuKind::item, MenuKind::check, MenuKind::icon}, "accelerator"); !ok) {
               return fail(ok.error());
             }
             auto accel = arg<std::optional<std::string>>(inv.args, "accelerator");
             if (!accel) return fail(accel.error());
             if (*accel && !(*accel)->empty()) {
               if (auto ok = accelerator_to_gtk(**accel); !ok) return fail(ok.error());
             }
             n.accelerator = accel->value_or("");
             return Json(nullptr);
           }, true)},
          {"is_checked", on_node([](State&, MenuNode& n, const Invocation&) -> CommandResult {
             if (auto ok = require(n, {MenuKind::check}, "checked state"); !ok) return fail(ok.error());
             return Json(n.checked);
           })},
          {"set_checked", on_node([](State&, MenuNode& n, const Invocation& inv) -> CommandResult {
             if (auto ok = require(n, {MenuKind::check}, "checked state"); !ok) return fail(ok.error());
             auto checked = bool_arg(inv.args, "checked");
             if (!checked) return fail(checked.error());
             n.checked = *checked;
             return Json(nullptr);
           }, true)},
          {"set_icon", on_node([](State& s, MenuNode& n, const Invocation& inv) -> CommandResult {
             if (auto ok = require(n, {MenuKind::icon}, "icon"); !ok) return fail(ok.error());
             if (!inv.args.contains("icon") || inv.args["icon"].is_null()) {
               n.icon = nullptr;
               return Json(nullptr);
             }
             auto rid = integer_arg(inv.args, "icon", 1, UINT32_MAX);
             if (!rid) return fail(rid.error());
             auto icon = s.resources.get_as<Image>(static_cast<ResourceId>(*rid), "image");
             if (!icon) return fail(icon.error());
             n.icon = *icon;
             return Json(nullptr);
           }, true)},
          // macOS application-menu roles: accepted, nothing to do on Linux.
          {"set_as_window_list_menu", on_node([](State&, MenuNode& n, const Invocation&) -> CommandResult {
             if (!n.is_container()) return fail("only a menu or submenu can take that role");
             return Json(nullptr);
           })},
          {"set_as_help_menu", on_node([](State&, MenuNode& n, const Invocation&) -> CommandResult {
             if (!n.is_container()) return fail("only a menu or submenu can take that role");
             return Json(nullptr);
           })},
      });
}

}  // namespace velnor::shell::gtk::builtin
