// Reading the menu area's arguments: items by handle, and new items from the options a page
// gives (kind, text, accelerator, icon, children...).
#pragma once
#include <memory>
#include <string_view>
#include <vector>

#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

// The menu item whose handle is the argument `key`.
Expected<std::shared_ptr<MenuNode>> node_arg(State& s, const Json& args, std::string_view key);
// The menu or submenu whose handle is "rid".
Expected<std::shared_ptr<MenuNode>> container_arg(State& s, const Json& args);
// The top-level menu whose handle is "rid": the only kind that can be installed.
Expected<std::shared_ptr<MenuNode>> top_menu_arg(State& s, const Json& args);
// An item as the page names it: a handle, [handle, kind], or the options of a new item.
Expected<std::shared_ptr<MenuNode>> item_from(State& s, const Json& entry);
// "items" (or "item"): one item or a list of them, each as item_from reads it.
Expected<std::vector<std::shared_ptr<MenuNode>>> items_arg(State& s, const Json& args);
// A new item of `kind` from its options; its children are created or looked up too.
Expected<std::shared_ptr<MenuNode>> create_node(State& s, MenuKind kind, const Json& options);

}  // namespace velnor::shell::gtk::builtin
