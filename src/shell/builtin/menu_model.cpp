#include "shell/builtin/menu_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "i18n/i18n.hpp"

namespace velnor::shell::builtin {

namespace {

constexpr std::array<std::pair<std::string_view, MenuKind>, 6> KINDS{{
    {"menu", MenuKind::menu},
    {"submenu", MenuKind::submenu},
    {"item", MenuKind::item},
    {"check", MenuKind::check},
    {"icon", MenuKind::icon},
    {"predefined", MenuKind::predefined},
}};

constexpr std::array<std::pair<std::string_view, Predefined>, 18> PREDEFINED{{
    {"separator", Predefined::separator},
    {"copy", Predefined::copy},
    {"cut", Predefined::cut},
    {"paste", Predefined::paste},
    {"selectall", Predefined::select_all},
    {"undo", Predefined::undo},
    {"redo", Predefined::redo},
    {"minimize", Predefined::minimize},
    {"maximize", Predefined::maximize},
    {"fullscreen", Predefined::fullscreen},
    {"closewindow", Predefined::close_window},
    {"quit", Predefined::quit},
    {"about", Predefined::about},
    {"hide", Predefined::hide},
    {"hideothers", Predefined::hide_others},
    {"showall", Predefined::show_all},
    {"services", Predefined::services},
    {"bringalltofront", Predefined::bring_all_to_front},
}};

// "SelectAll", "select_all" and "select-all" all name the same item.
std::string squash(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '_' || c == '-' || c == ' ') continue;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
  for (const auto& [name, k] : KINDS) {
    if (k == kind) return name;
  }
  return "";
}

std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
  std::string n = lower(name);
  for (const auto& [kname, k] : KINDS) {
    if (kname == n) return k;
  }
  if (n == "menuitem") return MenuKind::item;
  if (n == "checkmenuitem") return MenuKind::check;
  if (n == "iconmenuitem") return MenuKind::icon;
  if (n == "predefinedmenuitem") return MenuKind::predefined;
  return std::nullopt;
}

std::optional<Predefined> predefined_from_name(std::string_view name) {
  std::string n = squash(name);
  for (const auto& [pname, p] : PREDEFINED) {
    if (pname == n) return p;
  }
  return std::nullopt;
}

// In the user's language: the items the program draws are its own words. The macOS application
// menu's own entries are never drawn here, and keep their names.
std::string default_predefined_text(Predefined item, std::string_view app_name) {
  using i18n::tr;
  const std::string app(app_name);
  switch (item) {
    case Predefined::none:
    case Predefined::separator: return "";
    case Predefined::copy: return tr("Copy");
    case Predefined::cut: return tr("Cut");
    case Predefined::paste: return tr("Paste");
    case Predefined::select_all: return tr("Select All");
    case Predefined::undo: return tr("Undo");
    case Predefined::redo: return tr("Redo");
    case Predefined::minimize: return tr("Minimize");
    case Predefined::maximize: return tr("Maximize");
    case Predefined::fullscreen: return tr("Toggle Full Screen");
    case Predefined::close_window: return tr("Close Window");
    case Predefined::quit: return i18n::format(tr("Quit %s"), {app});
    case Predefined::about: return i18n::format(tr("About %s"), {app});
    case Predefined::hide: return "Hide " + app;
    case Predefined::hide_others: return "Hide Others";
    case Predefined::show_all: return "Show All";
    case Predefined::services: return "Services";
    case Predefined::bring_all_to_front: return "Bring All to Front";
  }
  return "";
}

namespace {

void forget_parent(std::vector<const MenuNode*>& parents, const MenuNode* parent) {
  auto it = std::find(parents.begin(), parents.end(), parent);
  if (it != parents.end()) parents.erase(it);
}

// Levels reached from `start` following `next`, each node counted once per level, so an item
// shared by several menus costs no more than one.
template <class Next>
std::size_t count_levels(const MenuNode* start, Next next) {
  std::vector<const MenuNode*> level{start};
  std::size_t levels = 0;
  // The trees are kept within MAX_MENU_DEPTH; the bound only guards the walk itself.
  while (!level.empty() && levels <= MAX_MENU_DEPTH + 1) {
    ++levels;
    std::unordered_set<const MenuNode*> seen;
    std::vector<const MenuNode*> following;
    for (const MenuNode* node : level) {
      next(*node, [&](const MenuNode* n) {
        if (seen.insert(n).second) following.push_back(n);
      });
    }
    level = std::move(following);
  }
  return levels;
}

constexpr std::size_t ENTRIES_STOP = MAX_MENU_ENTRIES + 1;

std::size_t capped_add(std::size_t a, std::size_t b) { return std::min(a + b, ENTRIES_STOP); }
std::size_t capped_mul(std::size_t a, std::size_t b) {
  return a != 0 && b > ENTRIES_STOP / a ? ENTRIES_STOP : std::min(a * b, ENTRIES_STOP);
}

// Below one menu: the entries drawn, and the ways down to `target`. Each node is worked out
// once; the depth is bounded, so the recursion is too.
struct Unfolded {
  std::size_t entries = 0;
  std::size_t ways = 0;
};
Unfolded unfold(const MenuNode& node, const MenuNode* target, std::unordered_map<const MenuNode*, Unfolded>& done) {
  if (auto known = done.find(&node); known != done.end()) return known->second;
  Unfolded out;
  for (const auto& child : node.children()) {
    // Most entries are plain items: nothing below them to remember.
    const Unfolded below = child->children().empty() ? Unfolded{} : unfold(*child, target, done);
    out.entries = capped_add(out.entries, capped_add(1, below.entries));
    out.ways = capped_add(out.ways, child.get() == target ? 1 : below.ways);
  }
  done.emplace(&node, out);
  return out;
}

}  // namespace

std::size_t MenuNode::entries_below() const {
  std::unordered_map<const MenuNode*, Unfolded> done;
  return unfold(*this, nullptr, done).entries;
}

std::vector<const MenuNode*> MenuNode::tops() const {
  std::vector<const MenuNode*> found;
  std::vector<const MenuNode*> pending{this};
  std::unordered_set<const MenuNode*> seen{this};
  while (!pending.empty()) {
    const MenuNode* at = pending.back();
    pending.pop_back();
    if (at->parents_.empty()) found.push_back(at);
    for (const MenuNode* parent : at->parents_) {
      if (seen.insert(parent).second) pending.push_back(parent);
    }
  }
  return found;
}

MenuNode::~MenuNode() {
  for (const auto& child : children_) forget_parent(child->parents_, this);
}

std::size_t MenuNode::levels_above() const {
  return count_levels(this, [](const MenuNode& n, auto add) {
    for (const MenuNode* parent : n.parents_) add(parent);
  });
}

std::size_t MenuNode::levels_below() const {
  return count_levels(this, [](const MenuNode& n, auto add) {
    for (const auto& child : n.children_) add(child.get());
  });
}

bool MenuNode::contains(const MenuNode& node) const {
  // Breadth first, each shared item once: a tree of shared items can have far more ways down
  // than nodes.
  std::vector<const MenuNode*> pending{this};
  std::unordered_set<const MenuNode*> seen{this};
  while (!pending.empty()) {
    const MenuNode* at = pending.back();
    pending.pop_back();
    for (const auto& child : at->children_) {
      if (child.get() == &node) return true;
      if (seen.insert(child.get()).second) pending.push_back(child.get());
    }
  }
  return false;
}

Expected<void> MenuNode::insert(std::shared_ptr<MenuNode> item, std::size_t position) {
  if (!is_container()) return fail("a " + std::string(kind()) + " cannot hold items");
  if (!item) return fail("no item to insert");
  if (item->menu_kind() == MenuKind::menu) return fail("a menu cannot be an item; use a submenu");
  if (item.get() == this || item->contains(*this)) {
    return fail("a submenu cannot contain itself");
  }
  if (position > children_.size()) {
    return fail("position " + std::to_string(position) + " is past the end of a menu of " +
                std::to_string(children_.size()) + " items");
  }
  if (levels_above() + item->levels_below() > MAX_MENU_DEPTH) {
    return fail("menus nest at most " + std::to_string(MAX_MENU_DEPTH) + " levels deep, the menu itself counted");
  }
  // Each menu at the top above this one would show the item, and all below it, once for each
  // way down to here.
  const std::size_t added = capped_add(1, item->entries_below());
  for (const MenuNode* top : tops()) {
    std::unordered_map<const MenuNode*, Unfolded> done;
    const Unfolded shown = unfold(*top, this, done);
    const std::size_t ways = top == this ? 1 : shown.ways;
    if (capped_add(shown.entries, capped_mul(ways, added)) > MAX_MENU_ENTRIES) {
      return fail("a menu may show at most " + std::to_string(MAX_MENU_ENTRIES) +
                  " entries, an item held in several places counted in each");
    }
  }
  item->parents_.push_back(this);
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
  return {};
}

Expected<void> MenuNode::remove(const MenuNode& item) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& child) { return child.get() == &item; });
  if (it == children_.end()) return fail("the item is not in this menu");
  forget_parent((*it)->parents_, this);
  children_.erase(it);
  return {};
}

Expected<std::shared_ptr<MenuNode>> MenuNode::remove_at(std::size_t position) {
  if (position >= children_.size()) {
    return fail("no item at position " + std::to_string(position) + " in a menu of " +
                std::to_string(children_.size()) + " items");
  }
  auto item = children_[position];
  forget_parent(item->parents_, this);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  return item;
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const {
  // Depth first in menu order, each shared item once.
  std::vector<std::pair<const MenuNode*, std::size_t>> path{{this, 0}};
  std::unordered_set<const MenuNode*> seen{this};
  while (!path.empty()) {
    auto& [at, next] = path.back();
    if (next == at->children_.size()) {
      path.pop_back();
      continue;
    }
    const auto& child = at->children_[next++];
    if (child->id() == id) return child;
    if (seen.insert(child.get()).second) path.emplace_back(child.get(), 0);
  }
  return nullptr;
}

}  // namespace velnor::shell::builtin
