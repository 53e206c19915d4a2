// The menu area: the page builds menus from items held by handle, edits them, shows them as a
// pop-up, installs them as a window's menu bar (or every window's, for the application menu)
// and hands them to tray icons. The tree is the truth; every change draws the installed menus
// again. Choosing an item raises MENU_EVENT with its id in the pages; the predefined items do
// their own job (copy, paste, minimise, close...) in the window they belong to.
#include <nlohmann/json.hpp>

#include "i18n/i18n.hpp"
#include "shell/builtin/areas.hpp"
#include "shell/builtin/menu_args.hpp"

namespace velnor::shell::builtin {

namespace {

// A command on one item (the handle "rid"); a change draws the installed menus again.
template <class Args>
StateHandler<AreaState> on_node(std::function<CommandResult(MenuNode&, const Args&)> fn, bool changes = false) {
  // The node is looked up from its handle on each call. Drawing happens only when `fn` succeeded
  // and `changes` is set, so a refused edit draws nothing.
  return decoding<AreaState, Args>(
      [fn = std::move(fn), changes](AreaState& s, const Args& args, const Invocation&) -> CommandResult {
        auto node = node_of(s, args.rid);
        if (!node) return fail(node.error());
        auto result = fn(**node, args);
        if (result && changes) s.draw_menus();
        return result;
      });
}

CommandResult new_handle(AreaState& s, const std::shared_ptr<MenuNode>& node) {
  // The answer is a pair: the handle names the item in later commands, the id is what MENU_EVENT
  // carries when it is chosen. A node given handle 7 answers [7, id].
  auto rid = s.resources.add(node);
  if (!rid) return fail(rid.error());
  return Json::array({*rid, node->id()});
}

Expected<std::shared_ptr<MenuNode>> default_menu(AreaState& s) {
  // Builds the options a page would send for a submenu: the View entry gets "items": [{"item":
  // "Fullscreen"}]. The default menu thus goes through create_node like one from the page, with
  // its captions translated when the command runs.
  auto sub = [](std::string text, std::vector<std::string> items) {
    Json list = Json::array();
    for (auto& item : items) list.push_back({{"item", item}});
    return Json{{"kind", "submenu"}, {"text", text}, {"items", list}};
  };
  using i18n::tr;
  Json options{
      {"items",
       {sub(tr("&File"), {"CloseWindow", "Quit"}),
        sub(tr("&Edit"), {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "Separator", "SelectAll"}),
        sub(tr("&View"), {"Fullscreen"}), sub(tr("&Window"), {"Minimize", "Maximize", "Separator", "CloseWindow"}),
        sub(tr("&Help"), {"About"})}}};
  return create_node(s, MenuKind::menu, options);
}

Expected<void> require(const MenuNode& node, std::initializer_list<MenuKind> kinds, std::string_view what) {
  for (auto k : kinds) {
    if (node.menu_kind() == k) return {};
  }
  return fail("a " + std::string(node.kind()) + " has no " + std::string(what));
}

// Every item is read (and new ones made) before any goes in; an insertion refused halfway
// leaves those before it in place.
CommandResult insert_items(AreaState& s, Handle rid, const Json& items, const Json& item,
                           std::optional<std::size_t> position) {
  auto menu = container_of(s, rid);
  if (!menu) return fail(menu.error());
  // `items` wins when both are given; only when both are null is the argument missing, and the
  // error then names `items`.
  const Json& given = items.is_null() ? item : items;
  if (given.is_null()) return fail(missing_argument("items"));
  auto list = items_from(s, given);
  if (!list) return fail(list.error());
  // Without a position the items go to the end. A position equal to the count is the end as well:
  // in a menu of 3 items, 3 appends and 4 is refused.
  std::size_t at = position.value_or((*menu)->children().size());
  if (at > (*menu)->children().size()) {
    return fail("position " + std::to_string(at) + " is past the end of a menu of " +
                std::to_string((*menu)->children().size()) + " items");
  }
  for (auto& entry : *list) {
    // `at` moves on with each item, so a list keeps its order: A and B inserted at 1 land at 1 and
    // 2.
    if (auto ok = (*menu)->insert(entry, at++); !ok) return fail(ok.error());
  }
  s.draw_menus();
  return Json(nullptr);
}

Json previous_handle(AreaState& s, const std::shared_ptr<MenuNode>& previous) {
  // By now the old menu has been replaced and the new one drawn, so a handle that cannot be made
  // is answered as null, like no old menu, and not as a failed command.
  if (!previous) return nullptr;
  auto handle = handle_of(s, previous);
  return handle ? *handle : Json(nullptr);
}

CommandResult popup(AreaState& s, const PopupArgs& args, const Invocation& inv) {
  auto menu = container_of(s, args.rid);
  if (!menu) return fail(menu.error());
  auto window = target_window(s, inv);
  if (!window) return fail(window.error());
  std::optional<Point> at;
  // Anything but an object leaves `at` empty, which means the pointer's position. An object that
  // does not decode as a point is an error and shows nothing.
  if (args.at.is_object()) {
    auto point = decode<PointArgs>(args.at);
    if (!point) return fail(point.error());
    at = screen_point(*point);
  }
  if (auto shown = s.popup_menu(*menu, **window, at); !shown) return fail(shown.error());
  return Json(nullptr);
}

// The window a predefined item acts on: its own, else the focused one, else any.
NativeWindow* window_for_action(AreaState& s, std::string_view label) {
  // With A and B open and B focused, a label that matches no window gives B; with neither focused,
  // the first of the list. Null comes back only when there is no window.
  if (NativeWindow* own = s.windows.find(label)) return own;
  const auto all = s.windows.all();
  for (NativeWindow* w : all) {
    if (w->flags().focused) return w;
  }
  return all.empty() ? nullptr : all.front();
}

void perform(AreaState& s, Predefined item, std::string_view window_label) {
  NativeWindow* w = window_for_action(s, window_label);
  // With no window at all nothing happens, for quit and about as well.
  if (!w) return;
  switch (item) {
    case Predefined::copy:
    case Predefined::cut:
    case Predefined::paste:
    case Predefined::select_all:
    case Predefined::undo:
    case Predefined::redo:
    case Predefined::minimize:
    case Predefined::maximize:
    case Predefined::fullscreen:
    case Predefined::close_window: w->perform(item); break;
    // Closing every window ends the application the usual way.
    case Predefined::quit:
      for (NativeWindow* each : s.windows.all()) each->perform(Predefined::close_window);
      break;
    case Predefined::about: w->show_about(about_program(s.config, s.desktop)); break;
    // The macOS application menu's own entries: not drawn here.
    case Predefined::none:
    case Predefined::separator:
    case Predefined::hide:
    case Predefined::hide_others:
    case Predefined::show_all:
    case Predefined::services:
    case Predefined::bring_all_to_front: break;
  }
}

CommandResult no_role(MenuNode& n, const MenuArgs&) {
  // The role has no effect here, but an item that is no container still gets an error. A container
  // is left as it was, so these commands are registered without a redraw.
  if (!n.is_container()) return fail("only a menu or submenu can take that role");
  return Json(nullptr);
}

}  // namespace

// Returns true only when a check mark flipped, and draws nothing itself. The enabled flag is read
// from the node, so a disabled item has no effect even if something on screen still offers it. A
// predefined item acts in a window and raises no MENU_EVENT from here; `window_label` matters for
// that case alone.
bool choose_menu_item(AreaState& state, MenuNode& node, std::string_view window_label) {
  if (!node.enabled) return false;
  if (node.menu_kind() == MenuKind::predefined) {
    perform(state, node.predefined, window_label);
    return false;
  }
  const bool flipped = node.menu_kind() == MenuKind::check;
  if (flipped) node.checked = !node.checked;  // the same item may be drawn elsewhere too
  // The mark is flipped before the event goes out, so a handler that asks is_checked gets the new
  // state: true for an item that was unchecked.
  deliver_event(state, MENU_EVENT, node.id());
  return flipped;
}

HostService menu_area(const AreaPtr& state) {
  // Two adapters wrap most handlers. `on_node` serves commands that need one item alone, and draws
  // when its second argument is true. `decoding` hands over the area state, and there a handler
  // that changes a menu has to call draw_menus itself, after the change.
  return make_area<AreaState>(
      "menu", state,
      {
          {"new",
           decoding<AreaState, NewArgs>([](AreaState& s, const NewArgs& args, const Invocation& inv) -> CommandResult {
             auto kind = menu_kind_from_name(args.kind);
             if (!kind) return fail("unknown menu item kind \"" + args.kind + "\"");
             // Without `options` the arguments of the call serve as options themselves, so
             // {"kind": "submenu", "text": "Tools"} needs no nested object.
             auto node = create_node(s, *kind, args.options.is_null() ? inv.args : args.options);
             if (!node) return fail(node.error());
             return new_handle(s, *node);
           })},
          {"append", decoding<AreaState, ItemsArgs>([](AreaState& s, const ItemsArgs& args, const Invocation&) {
             return insert_items(s, args.rid, args.items, args.item, std::nullopt);
           })},
          {"prepend", decoding<AreaState, ItemsArgs>([](AreaState& s, const ItemsArgs& args, const Invocation&) {
             // A and B prepended to a menu holding X give A, B, X, not B, A, X.
             return insert_items(s, args.rid, args.items, args.item, 0);
           })},
          {"insert", decoding<AreaState, InsertArgs>([](AreaState& s, const InsertArgs& args, const Invocation&) {
             return insert_items(s, args.rid, args.items, args.item, args.position.index);
           })},
          {"remove", decoding<AreaState, RemoveArgs>(
                         [](AreaState& s, const RemoveArgs& args, const Invocation&) -> CommandResult {
                           auto menu = container_of(s, args.rid);
                           if (!menu) return fail(menu.error());
                           if (args.item.is_null()) return fail(missing_argument("item"));
                           // An object describes an item to be made, and a newly made item could
                           // not be in this menu, so it is refused before item_from reads it.
                           if (args.item.is_object()) return fail("the item to remove is given by its handle");
                           auto item = item_from(s, args.item);
                           if (!item) return fail(item.error());
                           if (auto ok = (*menu)->remove(**item); !ok) return fail(ok.error());
                           s.draw_menus();
                           return Json(nullptr);
                         })},
          {"remove_at", decoding<AreaState, RemoveAtArgs>(
                            [](AreaState& s, const RemoveAtArgs& args, const Invocation&) -> CommandResult {
                              auto menu = container_of(s, args.rid);
                              if (!menu) return fail(menu.error());
                              auto removed = (*menu)->remove_at(args.position.index);
                              if (!removed) return fail(removed.error());
                              // Drawn before the handle is asked for: the item has already left
                              // the tree, and a failure in handle_of must not keep it on screen.
                              s.draw_menus();
                              return handle_of(s, *removed);
                            })},
          {"items",
           decoding<AreaState, MenuArgs>([](AreaState& s, const MenuArgs& args, const Invocation&) -> CommandResult {
             auto menu = container_of(s, args.rid);
             if (!menu) return fail(menu.error());
             // Starts as an array so that an empty menu answers [] and not null. One child without
             // a handle fails the whole call; no partial list is returned.
             Json all = Json::array();
             for (const auto& child : (*menu)->children()) {
               auto handle = handle_of(s, child);
               if (!handle) return fail(handle.error());
               all.push_back(*handle);
             }
             return all;
           })},
          {"get",
           decoding<AreaState, GetArgs>([](AreaState& s, const GetArgs& args, const Invocation&) -> CommandResult {
             auto menu = container_of(s, args.rid);
             if (!menu) return fail(menu.error());
             auto found = (*menu)->find(args.id);
             if (!found) return Json(nullptr);
             return handle_of(s, found);
           })},
          // At the pointer, or at {x, y} (physical pixels in the window's client area).
          {"popup", decoding<AreaState, PopupArgs>(popup)},
          {"create_default",
           [](AreaState& s, const Invocation&) -> CommandResult {
             // Only makes the menu: it appears nowhere until a later command installs it or shows
             // it by its handle.
             auto menu = default_menu(s);
             if (!menu) return fail(menu.error());
             return new_handle(s, *menu);
           }},
          // Neither Linux nor Windows has a global menu of its own: the application menu becomes the
          // menu bar of every window that has none of its own.
          {"set_as_app_menu",
           decoding<AreaState, MenuArgs>([](AreaState& s, const MenuArgs& args, const Invocation&) -> CommandResult {
             auto menu = top_menu_of(s, args.rid);
             if (!menu) return fail(menu.error());
             // The exchange moves the old menu into a local pointer, which keeps it alive until
             // previous_handle has named it, even if this slot was its last holder.
             auto previous = std::exchange(s.app_menu, *menu);
             s.draw_menus();
             // Installing the menu that is already there answers null, since nothing was replaced.
             return previous_handle(s, previous == *menu ? nullptr : previous);
           })},
          {"set_as_window_menu", decoding<AreaState, MenuArgs>(
                                     [](AreaState& s, const MenuArgs& args, const Invocation& inv) -> CommandResult {
                                       auto menu = top_menu_of(s, args.rid);
                                       if (!menu) return fail(menu.error());
                                       auto window = target_window(s, inv);
                                       if (!window) return fail(window.error());
                                       // Checked before window_menus is touched, since indexing it
                                       // below makes an entry for the label even when there was
                                       // none.
                                       if (!(*window)->holds_menu_bar())
                                         return fail("this window has no place for a menu bar");
                                       // A window that had no menu of its own starts with an empty
                                       // slot and so answers null; an application menu it showed
                                       // until then is not reported.
                                       auto& slot = s.window_menus[(*window)->label];
                                       auto previous = std::exchange(slot, *menu);
                                       s.draw_menus();
                                       return previous_handle(s, previous == *menu ? nullptr : previous);
                                     })},
          {"text", on_node<MenuArgs>([](MenuNode& n, const MenuArgs&) -> CommandResult {
             if (n.menu_kind() == MenuKind::menu) return fail("a menu has no text");
             return Json(n.text);
           })},
          {"set_text", on_node<TextArgs>(
                           [](MenuNode& n, const TextArgs& args) -> CommandResult {
                             if (n.menu_kind() == MenuKind::menu) return fail("a menu has no text");
                             n.text = args.text;
                             return Json(nullptr);
                           },
                           true)},
          {"is_enabled", on_node<MenuArgs>([](MenuNode& n, const MenuArgs&) -> CommandResult {
             if (n.menu_kind() == MenuKind::menu) return fail("a menu cannot be disabled");
             return Json(n.enabled);
           })},
          {"set_enabled", on_node<EnabledArgs>(
                              [](MenuNode& n, const EnabledArgs& args) -> CommandResult {
                                if (n.menu_kind() == MenuKind::menu) return fail("a menu cannot be disabled");
                                n.enabled = args.enabled;
                                return Json(nullptr);
                              },
                              true)},
          {"set_accelerator",
           on_node<AcceleratorArgs>(
               [](MenuNode& n, const AcceleratorArgs& args) -> CommandResult {
                 // A submenu, a predefined item and a top-level menu are refused here, before the
                 // text of the accelerator is read.
                 if (auto ok = require(n, {MenuKind::item, MenuKind::check, MenuKind::icon}, "accelerator"); !ok) {
                   return fail(ok.error());
                 }
                 std::optional<Accelerator> accelerator;
                 // A missing accelerator and an empty one both mean none, which clears the old
                 // one. Text that cannot be read returns before the assignment, so the item keeps
                 // the accelerator it had.
                 if (args.accelerator && !args.accelerator->empty()) {
                   auto read = parse_accelerator(*args.accelerator);
                   if (!read) return fail(read.error());
                   accelerator = *read;
                 }
                 n.accelerator = accelerator;
                 return Json(nullptr);
               },
               true)},
          {"is_checked", on_node<MenuArgs>([](MenuNode& n, const MenuArgs&) -> CommandResult {
             // Other kinds get an error, because false would read as an unchecked item.
             if (auto ok = require(n, {MenuKind::check}, "checked state"); !ok) return fail(ok.error());
             return Json(n.checked);
           })},
          {"set_checked", on_node<CheckedArgs>(
                              [](MenuNode& n, const CheckedArgs& args) -> CommandResult {
                                if (auto ok = require(n, {MenuKind::check}, "checked state"); !ok)
                                  return fail(ok.error());
                                // Sets the mark and does not flip it, so repeating the call
                                // changes nothing more. No MENU_EVENT is raised here, unlike in
                                // choose_menu_item.
                                n.checked = args.checked;
                                return Json(nullptr);
                              },
                              true)},
          {"set_icon",
           decoding<AreaState, IconArgs>([](AreaState& s, const IconArgs& args, const Invocation&) -> CommandResult {
             auto node = node_of(s, args.rid);
             if (!node) return fail(node.error());
             if (auto ok = require(**node, {MenuKind::icon}, "icon"); !ok) return fail(ok.error());
             std::shared_ptr<Image> icon;
             // Without an icon argument the pointer stays null and the item loses its icon. A bad
             // handle returns before the node is changed. The node shares the image, so the icon
             // remains after the page closes its own handle.
             if (args.icon) {
               auto image = s.resources.get_as<Image>(args.icon->id, "image");
               if (!image) return fail(image.error());
               icon = *image;
             }
             (*node)->icon = std::move(icon);
             s.draw_menus();
             return Json(nullptr);
           })},
          // macOS application-menu roles: accepted, nothing to do elsewhere.
          {"set_as_window_list_menu", on_node<MenuArgs>(no_role)},
          {"set_as_help_menu", on_node<MenuArgs>(no_role)},
      });
}

}  // namespace velnor::shell::builtin
