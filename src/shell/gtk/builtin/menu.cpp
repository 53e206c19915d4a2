// The menu area: the page builds menus from items held by handle, edits them, shows them as a
// pop-up, installs them as a window's menu bar (or every window's, for the application menu)
// and hands them to tray icons. The tree is the truth; every change draws the installed menus
// again. Choosing an item raises MENU_EVENT with its id in the pages; the predefined items do
// their own job (copy, paste, minimise, close...) in the window they belong to.
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

namespace {

constexpr const char* MENUBAR_KEY = "velnor-menubar";
constexpr const char* ACCEL_KEY = "velnor-menubar-accels";

// ---- drawing -------------------------------------------------------------------------------

struct ItemClosure {
  std::weak_ptr<State> state;
  std::weak_ptr<MenuNode> node;
  std::string window_label;
};

struct RenderContext {
  StatePtr state;
  std::string window_label;
  GtkAccelGroup* accel = nullptr;  // menu bars only: their shortcuts work while the window has focus
};

NativeWindow* window_for_action(State& state, const std::string& label) {
  if (NativeWindow* w = state.windows.find(label)) return w;
  auto all = state.windows.all();
  for (auto* w : all) {
    if (gtk_window_is_active(w->window)) return w;
  }
  return all.empty() ? nullptr : all.front();
}

void perform(State& state, Predefined item, const std::string& window_label) {
  NativeWindow* w = window_for_action(state, window_label);
  if (!w) return;
  auto edit = [&](const char* command) {
    if (w->webview) webkit_web_view_execute_editing_command(w->webview, command);
  };
  switch (item) {
    case Predefined::copy: edit(WEBKIT_EDITING_COMMAND_COPY); break;
    case Predefined::cut: edit(WEBKIT_EDITING_COMMAND_CUT); break;
    case Predefined::paste: edit(WEBKIT_EDITING_COMMAND_PASTE); break;
    case Predefined::select_all: edit(WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case Predefined::undo: edit(WEBKIT_EDITING_COMMAND_UNDO); break;
    case Predefined::redo: edit(WEBKIT_EDITING_COMMAND_REDO); break;
    case Predefined::minimize: gtk_window_iconify(w->window); break;
    case Predefined::maximize:
      if (gtk_window_is_maximized(w->window)) {
        gtk_window_unmaximize(w->window);
      } else {
        gtk_window_maximize(w->window);
      }
      break;
    case Predefined::fullscreen: {
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w->window));
      if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) {
        gtk_window_unfullscreen(w->window);
      } else {
        gtk_window_fullscreen(w->window);
      }
      break;
    }
    case Predefined::close_window: gtk_window_close(w->window); break;
    case Predefined::quit:
      // Closing every window ends the application the usual way.
      for (auto* each : state.windows.all()) gtk_window_close(each->window);
      break;
    case Predefined::about: {
      const auto& id = state.config.identity;
      std::string name(id.product_name), version(id.version);
      gtk_show_about_dialog(w->window, "program-name", name.c_str(), "version", version.c_str(),
                            "comments", std::string(state.config.package.description).c_str(),
                            nullptr);
      break;
    }
    default: break;
  }
}

void on_item_activate(GtkMenuItem* widget, gpointer data) {
  auto* closure = static_cast<ItemClosure*>(data);
  auto state = closure->state.lock();
  auto node = closure->node.lock();
  if (!state || !node) return;
  if (node->menu_kind() == MenuKind::predefined) {
    perform(*state, node->predefined, closure->window_label);
    return;
  }
  if (node->menu_kind() == MenuKind::check) {
    node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    queue_menu_refresh(*state);  // the same item may be drawn elsewhere too
  }
  deliver_event(*state, MENU_EVENT, node->id());
}

void connect_activate(GtkWidget* widget, const RenderContext& ctx,
                      const std::shared_ptr<MenuNode>& node) {
  g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                        new ItemClosure{ctx.state, node, ctx.window_label},
                        [](gpointer data, GClosure*) { delete static_cast<ItemClosure*>(data); },
                        GConnectFlags{});
}

void set_accelerator(GtkWidget* item, GtkWidget* accel_label, const RenderContext& ctx,
                     const MenuNode& node) {
  if (node.accelerator.empty()) return;
  auto spec = accelerator_to_gtk(node.accelerator);
  if (!spec) return;  // checked when it was set
  guint key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(spec->c_str(), &key, &mods);
  if (key == 0) return;
  if (ctx.accel) {
    gtk_widget_add_accelerator(item, "activate", ctx.accel, key, mods, GTK_ACCEL_VISIBLE);
  } else if (accel_label && GTK_IS_ACCEL_LABEL(accel_label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(accel_label), key, mods);  // shown, not bound
  }
}

void fill_shell(GtkMenuShell* shell, const RenderContext& ctx, const MenuNode& container);

GtkWidget* build_item(const RenderContext& ctx, const std::shared_ptr<MenuNode>& node) {
  const std::string label = mnemonic_to_gtk(node->text);
  GtkWidget* item = nullptr;
  GtkWidget* accel_label = nullptr;
  switch (node->menu_kind()) {
    case MenuKind::menu: return nullptr;  // never a child; refused when inserted
    case MenuKind::predefined:
      switch (node->predefined) {
        case Predefined::separator: return gtk_separator_menu_item_new();
        case Predefined::hide: case Predefined::hide_others: case Predefined::show_all:
        case Predefined::services: case Predefined::bring_all_to_front: case Predefined::none:
          return nullptr;  // macOS application-menu entries: nothing to do here
        default: break;
      }
      item = gtk_menu_item_new_with_mnemonic(label.c_str());
      break;
    case MenuKind::submenu: {
      item = gtk_menu_item_new_with_mnemonic(label.c_str());
      GtkWidget* submenu = gtk_menu_new();
      fill_shell(GTK_MENU_SHELL(submenu), ctx, *node);
      if (ctx.accel) gtk_menu_set_accel_group(GTK_MENU(submenu), ctx.accel);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
      gtk_widget_set_sensitive(item, node->enabled);
      return item;
    }
    case MenuKind::item: item = gtk_menu_item_new_with_mnemonic(label.c_str()); break;
    case MenuKind::check:
      item = gtk_check_menu_item_new_with_mnemonic(label.c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
      break;
    case MenuKind::icon: {
      item = gtk_menu_item_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      if (node->icon) {
        GdkPixbuf* full = pixbuf_from_image(*node->icon);
        GdkPixbuf* small = gdk_pixbuf_scale_simple(full, 16, 16, GDK_INTERP_BILINEAR);
        gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(small), FALSE, FALSE, 0);
        g_object_unref(small);
        g_object_unref(full);
      }
      accel_label = gtk_accel_label_new("");
      gtk_label_set_text_with_mnemonic(GTK_LABEL(accel_label), label.c_str());
      gtk_label_set_xalign(GTK_LABEL(accel_label), 0.0f);
      gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(accel_label), item);
      gtk_box_pack_start(GTK_BOX(box), accel_label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(item), box);
      break;
    }
  }
  if (!accel_label) accel_label = gtk_bin_get_child(GTK_BIN(item));
  gtk_widget_set_sensitive(item, node->enabled);
  set_accelerator(item, accel_label, ctx, *node);
  connect_activate(item, ctx, node);
  return item;
}

void fill_shell(GtkMenuShell* shell, const RenderContext& ctx, const MenuNode& container) {
  for (const auto& child : container.children()) {
    if (GtkWidget* item = build_item(ctx, child)) gtk_menu_shell_append(shell, item);
  }
}

void remove_menubar(NativeWindow& w) {
  if (auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w.window), MENUBAR_KEY))) {
    g_object_set_data(G_OBJECT(w.window), MENUBAR_KEY, nullptr);
    gtk_widget_destroy(bar);
  }
  if (auto* accel = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(w.window), ACCEL_KEY))) {
    gtk_window_remove_accel_group(w.window, accel);
    g_object_set_data(G_OBJECT(w.window), ACCEL_KEY, nullptr);  // drops our reference
  }
}

void install_menubar(const StatePtr& state, NativeWindow& w, const std::shared_ptr<MenuNode>& menu) {
  remove_menubar(w);
  if (!menu || !w.content) return;
  GtkAccelGroup* accel = gtk_accel_group_new();
  gtk_window_add_accel_group(w.window, accel);
  g_object_set_data_full(G_OBJECT(w.window), ACCEL_KEY, accel, g_object_unref);
  GtkWidget* bar = gtk_menu_bar_new();
  fill_shell(GTK_MENU_SHELL(bar), RenderContext{state, w.label, accel}, *menu);
  gtk_box_pack_start(w.content, bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(w.content, bar, 0);
  gtk_widget_show_all(bar);
  g_object_set_data(G_OBJECT(w.window), MENUBAR_KEY, bar);
}

gboolean run_queued_refresh(gpointer data) {
  auto* weak = static_cast<std::weak_ptr<State>*>(data);
  if (auto state = weak->lock()) {
    state->menu_refresh_queued = false;
    refresh_menus(*state);
  }
  return G_SOURCE_REMOVE;
}

// ---- arguments -----------------------------------------------------------------------------

Expected<std::shared_ptr<MenuNode>> node_arg(State& s, const Json& args, std::string_view key) {
  auto rid = integer_arg(args, key, 1, UINT32_MAX);
  if (!rid) return fail(rid.error());
  return s.resources.get_as<MenuNode>(static_cast<ResourceId>(*rid), "menu item");
}

Expected<std::shared_ptr<MenuNode>> container_arg(State& s, const Json& args) {
  auto node = node_arg(s, args, "rid");
  if (!node) return node;
  if (!(*node)->is_container()) return fail("a " + std::string((*node)->kind()) + " holds no items");
  return node;
}

Expected<std::shared_ptr<MenuNode>> create_node(State& s, MenuKind kind, const Json& options);

// An item as the page names it: a handle, [handle, kind], or the options of a new item.
Expected<std::shared_ptr<MenuNode>> item_from(State& s, const Json& entry) {
  if (entry.is_number()) return node_arg(s, Json{{"rid", entry}}, "rid");
  if (entry.is_array() && !entry.empty()) return node_arg(s, Json{{"rid", entry[0]}}, "rid");
  if (entry.is_object()) {
    MenuKind kind = MenuKind::item;
    if (entry.contains("items")) kind = MenuKind::submenu;
    if (entry.contains("checked")) kind = MenuKind::check;
    if (entry.contains("icon")) kind = MenuKind::icon;
    if (entry.contains("item")) kind = MenuKind::predefined;
    if (auto named = entry.find("kind"); named != entry.end()) {
      auto parsed = named->is_string() ? menu_kind_from_name(named->get<std::string>()) : std::nullopt;
      if (!parsed) return fail("unknown menu item kind " + named->dump());
      kind = *parsed;
    }
    return create_node(s, kind, entry);
  }
  return fail("a menu item is given by its handle or by its options");
}

Expected<std::vector<std::shared_ptr<MenuNode>>> items_arg(State& s, const Json& args) {
  auto it = args.is_object() ? args.find("items") : args.end();
  if (it == args.end()) {
    it = args.is_object() ? args.find("item") : args.end();
    if (it == args.end()) return fail("missing argument \"items\"");
  }
  // One item may come alone or as [rid, kind]; a list of several is a list of those.
  Json list = *it;
  if (!list.is_array() || (list.size() == 2 && list[0].is_number() && list[1].is_string())) {
    list = Json::array({list});
  }
  std::vector<std::shared_ptr<MenuNode>> items;
  for (const auto& entry : list) {
    auto item = item_from(s, entry);
    if (!item) return fail(item.error());
    items.push_back(*item);
  }
  return items;
}

Expected<std::shared_ptr<MenuNode>> create_node(State& s, MenuKind kind, const Json& options) {
  const Json& o = options.is_object() ? options : Json::object();
  auto id = arg<std::optional<std::string>>(o, "id");
  if (!id) return fail(id.error());
  auto node = std::make_shared<MenuNode>(
      kind, id->value_or("velnor-menu-" + std::to_string(s.next_menu_id++)));
  auto text = arg<std::optional<std::string>>(o, "text");
  if (!text) return fail(text.error());
  auto enabled = arg<std::optional<bool>>(o, "enabled");
  if (!enabled) return fail(enabled.error());
  node->text = text->value_or("");
  node->enabled = enabled->value_or(true);

  if (kind == MenuKind::check) {
    auto checked = arg<std::optional<bool>>(o, "checked");
    if (!checked) return fail(checked.error());
    node->checked = checked->value_or(false);
  }
  if (kind == MenuKind::item || kind == MenuKind::check || kind == MenuKind::icon) {
    auto accel = arg<std::optional<std::string>>(o, "accelerator");
    if (!accel) return fail(accel.error());
    if (*accel && !(*accel)->empty()) {
      if (auto ok = accelerator_to_gtk(**accel); !ok) return fail(ok.error());
      node->accelerator = **accel;
    }
  }
  if (kind == MenuKind::icon && o.contains("icon") && !o["icon"].is_null()) {
    auto icon_rid = integer_arg(o, "icon", 1, UINT32_MAX);
    if (!icon_rid) return fail(icon_rid.error());
    auto icon = s.resources.get_as<Image>(static_cast<ResourceId>(*icon_rid), "image");
    if (!icon) return fail(icon.error());
    node->icon = *icon;
  }
  if (kind == MenuKind::predefined) {
    auto which = string_arg(o, "item");
    if (!which) return fail(which.error());
    auto predefined = predefined_from_name(*which);
    if (!predefined) return fail("unknown predefined menu item \"" + *which + "\"");
    node->predefined = *predefined;
    if (node->text.empty()) {
      node->text = default_predefined_text(*predefined, s.config.identity.product_name);
    }
  }
  if (node->is_container() && o.contains("items")) {
    auto items = items_arg(s, o);
    if (!items) return fail(items.error());
    for (auto& item : *items) {
      if (auto ok = node->insert(item, node->children().size()); !ok) return fail(ok.error());
    }
  }
  return node;
}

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

Expected<std::shared_ptr<MenuNode>> top_menu_arg(State& s, const Json& args) {
  auto menu = node_arg(s, args, "rid");
  if (!menu) return menu;
  if ((*menu)->menu_kind() != MenuKind::menu) return fail("only a menu can be installed");
  return menu;
}

}  // namespace

GtkWidget* build_gtk_menu(const StatePtr& state, const std::shared_ptr<MenuNode>& menu,
                          std::string window_label) {
  GtkWidget* widget = gtk_menu_new();
  if (menu) fill_shell(GTK_MENU_SHELL(widget), RenderContext{state, std::move(window_label)}, *menu);
  gtk_widget_show_all(widget);
  return widget;
}

void refresh_menus(State& state) {
  auto self = state.shared_from_this();
  for (auto* w : state.windows.all()) {
    auto own = state.window_menus.find(w->label);
    install_menubar(self, *w, own != state.window_menus.end() ? own->second : state.app_menu);
  }
  refresh_tray_menus(self);
}

void queue_menu_refresh(State& state) {
  if (state.menu_refresh_queued) return;
  state.menu_refresh_queued = true;
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_queued_refresh,
                  new std::weak_ptr<State>(state.shared_from_this()),
                  [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
}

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
