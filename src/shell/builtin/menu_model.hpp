// The menus a page builds: a tree of menus, submenus and items held by handle. The tree is the
// truth; the platform layer draws it (menu bar, pop-up, tray menu) and draws it again after
// every change, so nothing here knows about widgets.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/builtin/image.hpp"
#include "shell/builtin/menu_text.hpp"
#include "shell/builtin/resource_table.hpp"

namespace velnor::shell::builtin {

enum class MenuKind { menu, submenu, item, check, icon, predefined };

// Levels from a menu down to its deepest item, both counted. Menus are drawn, copied and
// destroyed by recursion (GTK's own included), so the depth is bounded where items are
// inserted; real menus go three or four levels deep.
inline constexpr std::size_t MAX_MENU_DEPTH = 16;
// Entries a menu may show, counted as drawn: an item that sits in several places of a menu is
// drawn, and counted, in each. Sharing lets a few items stand for an immense tree (sixteen
// submenus, each holding the next one twenty times), which no drawing could finish.
inline constexpr std::size_t MAX_MENU_ENTRIES = 10000;

std::string_view menu_kind_name(MenuKind kind);
std::optional<MenuKind> menu_kind_from_name(std::string_view name);

// Items with a behaviour of their own. Those with no meaning on this platform (the macOS
// application-menu entries) stay in the tree but are not drawn.
enum class Predefined {
  none,
  separator,
  copy,
  cut,
  paste,
  select_all,
  undo,
  redo,
  minimize,
  maximize,
  fullscreen,
  close_window,
  quit,
  about,
  hide,
  hide_others,
  show_all,
  services,
  bring_all_to_front,
};

std::optional<Predefined> predefined_from_name(std::string_view name);
std::string default_predefined_text(Predefined item, std::string_view app_name);

class MenuNode : public Resource {
 public:
  MenuNode(MenuKind kind, std::string id) : kind_(kind), id_(std::move(id)) {}
  ~MenuNode() override;
  MenuNode(const MenuNode&) = delete;
  MenuNode& operator=(const MenuNode&) = delete;
  std::string_view kind() const override { return menu_kind_name(kind_); }
  MenuKind menu_kind() const { return kind_; }
  const std::string& id() const { return id_; }
  bool is_container() const { return kind_ == MenuKind::menu || kind_ == MenuKind::submenu; }

  std::string text;
  bool enabled = true;
  bool checked = false;  // check items only
  std::optional<Accelerator> accelerator;
  std::shared_ptr<Image> icon;  // icon items only
  Predefined predefined = Predefined::none;

  const std::vector<std::shared_ptr<MenuNode>>& children() const { return children_; }
  // `position` may equal the number of children (append). Refuses a top-level menu as a
  // child, anything that would make the tree contain itself, and a tree deeper than
  // MAX_MENU_DEPTH, or one showing more than MAX_MENU_ENTRIES, in any menu that holds this one.
  Expected<void> insert(std::shared_ptr<MenuNode> item, std::size_t position);
  Expected<void> remove(const MenuNode& item);
  Expected<std::shared_ptr<MenuNode>> remove_at(std::size_t position);
  // Depth first, this node's descendants only.
  std::shared_ptr<MenuNode> find(std::string_view id) const;
  bool contains(const MenuNode& node) const;
  // This node and the levels above it: the longest way up through the menus that hold it.
  std::size_t levels_above() const;
  // This node and the levels below it.
  std::size_t levels_below() const;
  // The entries drawn below this node, every place of a shared item counted; past
  // MAX_MENU_ENTRIES the count stops at MAX_MENU_ENTRIES + 1.
  std::size_t entries_below() const;

 private:
  MenuKind kind_;
  std::string id_;
  std::vector<std::shared_ptr<MenuNode>> children_;
  // The menus holding this node, once for each place it has in them. An item may sit in
  // several menus; the holders outlive their entries here (each removes its own).
  std::vector<const MenuNode*> parents_;
  std::vector<const MenuNode*> tops() const;  // the menus above held by nothing, or this one
};

}  // namespace velnor::shell::builtin
