#include "shell/builtin/menu_args.hpp"

namespace velnor::shell::builtin {

Expected<std::shared_ptr<MenuNode>> node_of(AreaState& s, Handle handle) {
  return s.resources.get_as<MenuNode>(handle.id, "menu item");
}

Expected<std::shared_ptr<MenuNode>> container_of(AreaState& s, Handle handle) {
  auto node = node_of(s, handle);
  if (!node) return node;
  if (!(*node)->is_container()) return fail("a " + std::string((*node)->kind()) + " holds no items");
  return node;
}

Expected<std::shared_ptr<MenuNode>> top_menu_of(AreaState& s, Handle handle) {
  auto menu = node_of(s, handle);
  if (!menu) return menu;
  if ((*menu)->menu_kind() != MenuKind::menu) return fail("only a menu can be installed");
  return menu;
}

Expected<std::shared_ptr<MenuNode>> item_from(AreaState& s, const Json& entry) {
  if (entry.is_number() || (entry.is_array() && !entry.empty())) {
    auto handle = arg<Handle>(Json{{"item", entry.is_array() ? entry[0] : entry}}, "item");
    if (!handle) return fail(handle.error());
    return node_of(s, *handle);
  }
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

Expected<std::vector<std::shared_ptr<MenuNode>>> items_from(AreaState& s, const Json& items) {
  // One item may come alone or as [rid, kind]; a list of several is a list of those.
  const bool one = !items.is_array() || (items.size() == 2 && items[0].is_number() && items[1].is_string());
  const Json list = one ? Json::array({items}) : items;
  std::vector<std::shared_ptr<MenuNode>> out;
  for (const auto& entry : list) {
    auto item = item_from(s, entry);
    if (!item) return fail(item.error());
    out.push_back(*item);
  }
  return out;
}

Expected<std::shared_ptr<MenuNode>> create_node(AreaState& s, MenuKind kind, const Json& options) {
  auto o = decode<NodeOptions>(options.is_object() ? options : Json::object());
  if (!o) return fail(o.error());
  auto node = std::make_shared<MenuNode>(kind, o->id.value_or("velnor-menu-" + std::to_string(s.next_menu_id++)));
  node->text = o->text.value_or("");
  node->enabled = o->enabled.value_or(true);
  if (kind == MenuKind::check) node->checked = o->checked.value_or(false);
  if ((kind == MenuKind::item || kind == MenuKind::check || kind == MenuKind::icon) && o->accelerator &&
      !o->accelerator->empty()) {
    auto accelerator = parse_accelerator(*o->accelerator);
    if (!accelerator) return fail(accelerator.error());
    node->accelerator = *accelerator;
  }
  if (kind == MenuKind::icon && o->icon) {
    auto icon = s.resources.get_as<Image>(o->icon->id, "image");
    if (!icon) return fail(icon.error());
    node->icon = *icon;
  }
  if (kind == MenuKind::predefined) {
    if (!o->item) return fail(missing_argument("item"));
    auto predefined = predefined_from_name(*o->item);
    if (!predefined) return fail("unknown predefined menu item \"" + *o->item + "\"");
    node->predefined = *predefined;
    if (node->text.empty()) node->text = default_predefined_text(*predefined, s.config.identity.product_name);
  }
  if (node->is_container() && !o->items.is_null()) {
    auto items = items_from(s, o->items);
    if (!items) return fail(items.error());
    for (auto& item : *items) {
      if (auto ok = node->insert(item, node->children().size()); !ok) return fail(ok.error());
    }
  }
  return node;
}

}  // namespace velnor::shell::builtin
