#include "shell/builtin/menu_model.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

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

std::optional<std::string> gtk_key_name(std::string_view key) {
  std::string k = lower(key);
  if (k.size() == 1) {
    unsigned char c = static_cast<unsigned char>(k[0]);
    if (std::isalnum(c)) return k;
    static constexpr std::array<std::pair<char, std::string_view>, 20> PUNCT{{
        {',', "comma"}, {'.', "period"}, {'/', "slash"}, {';', "semicolon"}, {'\'', "apostrophe"},
        {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"}, {'-', "minus"},
        {'=', "equal"}, {'`', "grave"}, {'+', "plus"}, {'*', "asterisk"}, {'!', "exclam"},
        {'@', "at"}, {'#', "numbersign"}, {'$', "dollar"}, {'%', "percent"}, {'^', "asciicircum"},
        {'&', "ampersand"},
    }};
    for (const auto& [ch, name] : PUNCT) {
      if (ch == k[0]) return std::string(name);
    }
    return std::nullopt;
  }
  if (k.size() >= 2 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    if (k.size() > 3) return std::nullopt;
    int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 24> NAMED{{
      {"enter", "Return"}, {"return", "Return"}, {"space", "space"}, {"tab", "Tab"},
      {"backspace", "BackSpace"}, {"delete", "Delete"}, {"escape", "Escape"}, {"esc", "Escape"},
      {"up", "Up"}, {"down", "Down"}, {"left", "Left"}, {"right", "Right"},
      {"arrowup", "Up"}, {"arrowdown", "Down"}, {"arrowleft", "Left"}, {"arrowright", "Right"},
      {"home", "Home"}, {"end", "End"}, {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},
      {"insert", "Insert"}, {"plus", "plus"}, {"minus", "minus"}, {"comma", "comma"},
  }};
  for (const auto& [name, gtk] : NAMED) {
    if (name == k) return std::string(gtk);
  }
  return std::nullopt;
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

std::string default_predefined_text(Predefined item, std::string_view app_name) {
  switch (item) {
    case Predefined::none:
    case Predefined::separator: return "";
    case Predefined::copy: return "Copy";
    case Predefined::cut: return "Cut";
    case Predefined::paste: return "Paste";
    case Predefined::select_all: return "Select All";
    case Predefined::undo: return "Undo";
    case Predefined::redo: return "Redo";
    case Predefined::minimize: return "Minimize";
    case Predefined::maximize: return "Maximize";
    case Predefined::fullscreen: return "Toggle Full Screen";
    case Predefined::close_window: return "Close Window";
    case Predefined::quit: return "Quit " + std::string(app_name);
    case Predefined::about: return "About " + std::string(app_name);
    case Predefined::hide: return "Hide " + std::string(app_name);
    case Predefined::hide_others: return "Hide Others";
    case Predefined::show_all: return "Show All";
    case Predefined::services: return "Services";
    case Predefined::bring_all_to_front: return "Bring All to Front";
  }
  return "";
}

bool MenuNode::contains(const MenuNode& node) const {
  for (const auto& child : children_) {
    if (child.get() == &node || child->contains(node)) return true;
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
  children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
  return {};
}

Expected<void> MenuNode::remove(const MenuNode& item) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& child) { return child.get() == &item; });
  if (it == children_.end()) return fail("the item is not in this menu");
  children_.erase(it);
  return {};
}

Expected<std::shared_ptr<MenuNode>> MenuNode::remove_at(std::size_t position) {
  if (position >= children_.size()) {
    return fail("no item at position " + std::to_string(position) + " in a menu of " +
                std::to_string(children_.size()) + " items");
  }
  auto item = children_[position];
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
  return item;
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const {
  for (const auto& child : children_) {
    if (child->id() == id) return child;
    if (auto found = child->find(id)) return found;
  }
  return nullptr;
}

Expected<std::string> accelerator_to_gtk(std::string_view accelerator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // "Ctrl++" ends in the '+' key: split on '+' but let the last part be a lone '+'.
  while (start < accelerator.size()) {
    std::size_t plus = accelerator.find('+', start);
    if (plus == start && start + 1 == accelerator.size()) {
      parts.push_back(accelerator.substr(start));
      break;
    }
    if (plus == std::string_view::npos) plus = accelerator.size();
    parts.push_back(accelerator.substr(start, plus - start));
    start = plus + 1;
  }
  auto bad = [&](const std::string& why) {
    return fail("invalid accelerator \"" + std::string(accelerator) + "\": " + why);
  };
  if (parts.empty()) return bad("it is empty");
  std::string mods;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = lower(parts[i]);
    if (m == "ctrl" || m == "control" || m == "cmdorctrl" || m == "commandorcontrol" ||
        m == "cmdorcontrol" || m == "commandorctrl") {
      mods += "<Control>";
    } else if (m == "shift") {
      mods += "<Shift>";
    } else if (m == "alt" || m == "option") {
      mods += "<Alt>";
    } else if (m == "super" || m == "cmd" || m == "command" || m == "meta") {
      mods += "<Super>";
    } else {
      return bad("unknown modifier \"" + std::string(parts[i]) + "\"");
    }
  }
  auto key = gtk_key_name(parts.back());
  if (!key) return bad("unknown key \"" + std::string(parts.back()) + "\"");
  return mods + *key;
}

std::string mnemonic_to_gtk(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 4);
  bool marked = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
      out += '&';
      ++i;
    } else if (c == '&' && i + 1 < text.size() && !marked) {
      out += '_';  // only the first mark counts, as in GTK
      marked = true;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace velnor::shell::builtin
