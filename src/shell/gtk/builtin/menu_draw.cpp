// Drawing the menu area's trees: GTK menus for menu bars, pop-ups and tray icons, built again
// from the tree whenever it changes, and what choosing an item does.
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

namespace {

constexpr const char* MENUBAR_KEY = "velnor-menubar";
constexpr const char* ACCEL_KEY = "velnor-menubar-accels";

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

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* closure = static_cast<ItemClosure*>(data);
  auto state = closure->state.lock();
  auto node = closure->node.lock();
  if (!state || !node) return;
  // Not drawn again inside the signal of a widget the drawing would destroy.
  if (choose_menu_item(*state, *node, closure->window_label)) queue_menu_refresh(*state);
}

void connect_activate(GtkWidget* widget, const RenderContext& ctx, const std::shared_ptr<MenuNode>& node) {
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(on_item_activate), new ItemClosure{ctx.state, node, ctx.window_label},
      [](gpointer data, GClosure*) { delete static_cast<ItemClosure*>(data); }, GConnectFlags{});
}

guint gtk_key(const Accelerator& chord) {
  if (chord.character) return gdk_unicode_to_keyval(static_cast<unsigned char>(chord.character));
  if (chord.function) return GDK_KEY_F1 + static_cast<guint>(chord.function - 1);
  switch (chord.named) {
    case NamedKey::enter: return GDK_KEY_Return;
    case NamedKey::space: return GDK_KEY_space;
    case NamedKey::tab: return GDK_KEY_Tab;
    case NamedKey::backspace: return GDK_KEY_BackSpace;
    case NamedKey::delete_key: return GDK_KEY_Delete;
    case NamedKey::escape: return GDK_KEY_Escape;
    case NamedKey::insert: return GDK_KEY_Insert;
    case NamedKey::home: return GDK_KEY_Home;
    case NamedKey::end: return GDK_KEY_End;
    case NamedKey::page_up: return GDK_KEY_Page_Up;
    case NamedKey::page_down: return GDK_KEY_Page_Down;
    case NamedKey::up: return GDK_KEY_Up;
    case NamedKey::down: return GDK_KEY_Down;
    case NamedKey::left: return GDK_KEY_Left;
    case NamedKey::right: return GDK_KEY_Right;
    case NamedKey::none: break;
  }
  return 0;
}

// CmdOrCtrl is Control here: GTK's desktops have no Command key.
GdkModifierType gtk_modifiers(const Accelerator& chord) {
  int mods = 0;
  if (chord.primary || chord.control) mods |= GDK_CONTROL_MASK;
  if (chord.shift) mods |= GDK_SHIFT_MASK;
  if (chord.alt) mods |= GDK_MOD1_MASK;
  if (chord.super) mods |= GDK_SUPER_MASK;
  return static_cast<GdkModifierType>(mods);
}

void set_accelerator(GtkWidget* item, GtkWidget* accel_label, const RenderContext& ctx, const MenuNode& node) {
  if (!node.accelerator) return;
  const guint key = gtk_key(*node.accelerator);
  if (key == 0) return;
  const GdkModifierType mods = gtk_modifiers(*node.accelerator);
  if (ctx.accel) {
    gtk_widget_add_accelerator(item, "activate", ctx.accel, key, mods, GTK_ACCEL_VISIBLE);
  } else if (accel_label && GTK_IS_ACCEL_LABEL(accel_label)) {
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(accel_label), key, mods);  // shown, not bound
  }
}

void fill_shell(GtkMenuShell* shell, const RenderContext& ctx, const MenuNode& container);

GtkWidget* build_item(const RenderContext& ctx, const std::shared_ptr<MenuNode>& node) {
  const std::string label = read_menu_text(node->text).marked('_');
  GtkWidget* item = nullptr;
  GtkWidget* accel_label = nullptr;
  switch (node->menu_kind()) {
    case MenuKind::menu: return nullptr;  // never a child; refused when inserted
    case MenuKind::predefined:
      switch (node->predefined) {
        case Predefined::separator: return gtk_separator_menu_item_new();
        case Predefined::hide:
        case Predefined::hide_others:
        case Predefined::show_all:
        case Predefined::services:
        case Predefined::bring_all_to_front:
        case Predefined::none: return nullptr;  // macOS application-menu entries: nothing to do here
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
        g_autoptr(GdkPixbuf) full = pixbuf_from_image(*node->icon);
        g_autoptr(GdkPixbuf) small = gdk_pixbuf_scale_simple(full, 16, 16, GDK_INTERP_BILINEAR);
        gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_pixbuf(small), FALSE, FALSE, 0);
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

void remove_menubar(gtk::NativeWindow& w) {
  if (auto* bar = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w.window), MENUBAR_KEY))) {
    g_object_set_data(G_OBJECT(w.window), MENUBAR_KEY, nullptr);
    gtk_widget_destroy(bar);
  }
  if (auto* accel = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(w.window), ACCEL_KEY))) {
    gtk_window_remove_accel_group(w.window, accel);
    g_object_set_data(G_OBJECT(w.window), ACCEL_KEY, nullptr);  // drops our reference
  }
}

void install_menubar(const StatePtr& state, gtk::NativeWindow& w, const std::shared_ptr<MenuNode>& menu) {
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
    state->draw_menus();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkWidget* build_gtk_menu(const StatePtr& state, const std::shared_ptr<MenuNode>& menu, std::string window_label) {
  GtkWidget* widget = gtk_menu_new();
  if (menu) fill_shell(GTK_MENU_SHELL(widget), RenderContext{state, std::move(window_label)}, *menu);
  gtk_widget_show_all(widget);
  return widget;
}

void State::draw_menus() {
  for (auto* w : windows.all()) {
    auto own = window_menus.find(w->label);
    install_menubar(self(), native_of<gtk::NativeWindow>(*w), own != window_menus.end() ? own->second : app_menu);
  }
  for (auto& [id, tray] : trays) tray->redraw_menu();
}

Expected<void> State::popup_menu(const std::shared_ptr<MenuNode>& menu, shell::builtin::NativeWindow& shown_in,
                                 std::optional<Point> at) {
  gtk::NativeWindow& window = native_of<gtk::NativeWindow>(shown_in);
  GtkWidget* toplevel = GTK_WIDGET(window.window);
  GdkWindow* gdk = gtk_widget_get_window(toplevel);
  if (!gdk || !gtk_widget_get_mapped(toplevel)) return fail("the window is not shown");
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkRectangle place{0, 0, 1, 1};
  if (at) {
    const int scale = gtk_widget_get_scale_factor(toplevel);
    place.x = at->x / scale;
    place.y = at->y / scale;
  } else if (pointer) {
    gdk_window_get_device_position(gdk, pointer, &place.x, &place.y, nullptr);
  }
  GtkWidget* popup = build_gtk_menu(self(), menu, window.label);
  g_object_ref_sink(popup);
  gtk_menu_attach_to_widget(GTK_MENU(popup), toplevel, nullptr);
  g_signal_connect(popup, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer) {
                     // Gone once it closes; not inside its own signal.
                     g_idle_add(
                         +[](gpointer m) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(m));
                           g_object_unref(m);
                           return G_SOURCE_REMOVE;
                         },
                         shell);
                   }),
                   nullptr);
  // Menus want the event that opened them; a command has none, so make one.
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.button = 3;
  if (pointer) gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(popup), gdk, &place, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
  gdk_event_free(trigger);
  return {};
}

void queue_menu_refresh(State& state) {
  if (state.menu_refresh_queued) return;
  state.menu_refresh_queued = true;
  g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, run_queued_refresh, new std::weak_ptr<State>(state.self()),
                  [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
}

}  // namespace velnor::shell::gtk::builtin
