// Reading the menu area's arguments: items by handle, and new items from the options a page
// gives (kind, text, accelerator, icon, children...).
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/builtin/json_args.hpp"
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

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
Expected<std::shared_ptr<MenuNode>> node_of(State& s, Handle handle);
// The menu or submenu behind a handle.
Expected<std::shared_ptr<MenuNode>> container_of(State& s, Handle handle);
// The top-level menu behind a handle: the only kind that can be installed.
Expected<std::shared_ptr<MenuNode>> top_menu_of(State& s, Handle handle);
// An item as the page names it: a handle, [handle, kind], or the options of a new item.
Expected<std::shared_ptr<MenuNode>> item_from(State& s, const Json& entry);
// One item or a list of them, each as item_from reads it.
Expected<std::vector<std::shared_ptr<MenuNode>>> items_from(State& s, const Json& items);
// A new item of `kind` from its options; its children are created or looked up too.
Expected<std::shared_ptr<MenuNode>> create_node(State& s, MenuKind kind, const Json& options);

}  // namespace velnor::shell::gtk::builtin
