// Reading the menu area's arguments: items by handle, and new items from the options a page
// gives (kind, text, accelerator, icon, children...).
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/builtin/area_state.hpp"
#include "shell/builtin/json_args.hpp"

namespace velnor::shell::builtin {

// The arguments of the menu commands, decoded before a command acts.
struct MenuArgs {
  Handle rid;
};
constexpr auto arg_fields(const MenuArgs*) { return std::tuple{field("rid", &MenuArgs::rid)}; }

struct NewArgs {
  std::string kind;
  Json options;  // the item's options; when absent, the arguments themselves
};
constexpr auto arg_fields(const NewArgs*) {
  return std::tuple{field("kind", &NewArgs::kind), field("options", &NewArgs::options)};
}

// "items" (one item or a list), or "item" (one).
struct ItemsArgs {
  Handle rid;
  Json items;
  Json item;
};
constexpr auto arg_fields(const ItemsArgs*) {
  return std::tuple{field("rid", &ItemsArgs::rid), field("items", &ItemsArgs::items), field("item", &ItemsArgs::item)};
}

struct InsertArgs {
  Handle rid;
  Position position;
  Json items;
  Json item;
};
constexpr auto arg_fields(const InsertArgs*) {
  return std::tuple{field("rid", &InsertArgs::rid), field("position", &InsertArgs::position),
                    field("items", &InsertArgs::items), field("item", &InsertArgs::item)};
}

struct RemoveArgs {
  Handle rid;
  Json item;  // its handle, or [handle, kind]
};
constexpr auto arg_fields(const RemoveArgs*) {
  return std::tuple{field("rid", &RemoveArgs::rid), field("item", &RemoveArgs::item)};
}

struct RemoveAtArgs {
  Handle rid;
  Position position;
};
constexpr auto arg_fields(const RemoveAtArgs*) {
  return std::tuple{field("rid", &RemoveAtArgs::rid), field("position", &RemoveAtArgs::position)};
}

struct GetArgs {
  Handle rid;
  std::string id;
};
constexpr auto arg_fields(const GetArgs*) { return std::tuple{field("rid", &GetArgs::rid), field("id", &GetArgs::id)}; }

// "label" names the window; target_window reads it.
struct PopupArgs {
  Handle rid;
  Json at;  // {x, y}; at the pointer when absent
};
constexpr auto arg_fields(const PopupArgs*) {
  return std::tuple{field("rid", &PopupArgs::rid), field("at", &PopupArgs::at)};
}

struct TextArgs {
  Handle rid;
  std::string text;
};
constexpr auto arg_fields(const TextArgs*) {
  return std::tuple{field("rid", &TextArgs::rid), field("text", &TextArgs::text)};
}

struct EnabledArgs {
  Handle rid;
  bool enabled;
};
constexpr auto arg_fields(const EnabledArgs*) {
  return std::tuple{field("rid", &EnabledArgs::rid), field("enabled", &EnabledArgs::enabled)};
}

struct AcceleratorArgs {
  Handle rid;
  std::optional<std::string> accelerator;  // none or "" clears it
};
constexpr auto arg_fields(const AcceleratorArgs*) {
  return std::tuple{field("rid", &AcceleratorArgs::rid), field("accelerator", &AcceleratorArgs::accelerator)};
}

struct CheckedArgs {
  Handle rid;
  bool checked;
};
constexpr auto arg_fields(const CheckedArgs*) {
  return std::tuple{field("rid", &CheckedArgs::rid), field("checked", &CheckedArgs::checked)};
}

struct IconArgs {
  Handle rid;
  std::optional<Handle> icon;  // an image; none clears it
};
constexpr auto arg_fields(const IconArgs*) {
  return std::tuple{field("rid", &IconArgs::rid), field("icon", &IconArgs::icon)};
}

// The options of a new item. Which of them count depends on its kind: "checked" for a check
// item, "accelerator" for the clickable ones, "icon" for an icon item, "item" (which predefined
// one) for a predefined item, "items" for a menu or submenu; each is still checked for its type.
struct NodeOptions {
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> accelerator;
  std::optional<Handle> icon;
  std::optional<std::string> item;
  Json items;
};
constexpr auto arg_fields(const NodeOptions*) {
  return std::tuple{field("id", &NodeOptions::id),
                    field("text", &NodeOptions::text),
                    field("enabled", &NodeOptions::enabled),
                    field("checked", &NodeOptions::checked),
                    field("accelerator", &NodeOptions::accelerator),
                    field("icon", &NodeOptions::icon),
                    field("item", &NodeOptions::item),
                    field("items", &NodeOptions::items)};
}

// The menu item behind a handle.
Expected<std::shared_ptr<MenuNode>> node_of(AreaState& s, Handle handle);
// The menu or submenu behind a handle.
Expected<std::shared_ptr<MenuNode>> container_of(AreaState& s, Handle handle);
// The top-level menu behind a handle: the only kind that can be installed.
Expected<std::shared_ptr<MenuNode>> top_menu_of(AreaState& s, Handle handle);
// An item as the page names it: a handle, [handle, kind], or the options of a new item.
Expected<std::shared_ptr<MenuNode>> item_from(AreaState& s, const Json& entry);
// One item or a list of them, each as item_from reads it.
Expected<std::vector<std::shared_ptr<MenuNode>>> items_from(AreaState& s, const Json& items);
// A new item of `kind` from its options; its children are created or looked up too.
Expected<std::shared_ptr<MenuNode>> create_node(AreaState& s, MenuKind kind, const Json& options);

}  // namespace velnor::shell::builtin
