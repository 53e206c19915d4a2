#include "shell/gtk/builtin/menu_args.hpp"

namespace velnor::shell::gtk::builtin {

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

Expected<std::shared_ptr<MenuNode>> top_menu_arg(State& s, const Json& args) {
  auto menu = node_arg(s, args, "rid");
  if (!menu) return menu;
  if ((*menu)->menu_kind() != MenuKind::menu) return fail("only a menu can be installed");
  return menu;
}

}  // namespace velnor::shell::gtk::builtin
