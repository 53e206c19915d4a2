// The tray area: icons on the desktop's tray with an image, a tooltip, a title and a menu, held
// by handle and found by id. The settings are applied here, in one order on every platform; the
// platform's TrayIcon carries each out, and keeps as a setting without effect what its desktop
// lacks.
#include <nlohmann/json.hpp>

#include "shell/builtin/area_args.hpp"
#include "shell/builtin/areas.hpp"

namespace velnor::shell::builtin {

void TrayIcon::remove() {
  if (removed_) return;
  removed_ = true;
  if (auto owner = state_.lock()) {
    auto it = owner->trays.find(id_);
    if (it != owner->trays.end() && it->second.get() == this) owner->trays.erase(it);
  }
  take_down();
}

namespace {

Expected<std::shared_ptr<TrayIcon>> tray_of(AreaState& s, Handle handle) {
  auto tray = s.resources.get_as<TrayIcon>(handle.id, "tray icon");
  if (!tray) return tray;
  if ((*tray)->removed()) return fail("the tray icon was removed");
  return tray;
}

Expected<std::shared_ptr<MenuNode>> menu_of(AreaState& s, Handle handle) {
  auto menu = s.resources.get_as<MenuNode>(handle.id, "menu");
  if (!menu) return menu;
  if (!(*menu)->is_container()) return fail("a tray icon takes a menu or submenu");
  return menu;
}

// The settings in the order they are applied: the folder first, as the icon is written there.
constexpr std::string_view SETTINGS[] = {"tempDirPath",         "icon",   "menu", "tooltip", "title", "iconAsTemplate",
                                         "showMenuOnLeftClick", "visible"};

// Applies the setting `key` of `o`, one the page named: a handle or text left null clears, a
// flag must be true or false.
Expected<void> apply(AreaState& s, TrayIcon& tray, const TrayOptions& o, std::string_view key) {
  if (key == "tempDirPath") {
    if (o.temp_dir_path && paths::is_network_path(*o.temp_dir_path))
      return fail(paths::network_path_refused(*o.temp_dir_path));
    if (o.temp_dir_path && !paths::is_fully_qualified(*o.temp_dir_path, s.path_style))
      return fail("the folder for tray icons must be an absolute path");
    return tray.set_temp_dir(o.temp_dir_path);
  }
  if (key == "icon") {
    if (!o.icon) return tray.set_icon(nullptr);
    auto image = s.resources.get_as<Image>(o.icon->id, "image");
    if (!image) return fail(image.error());
    return tray.set_icon(*image);
  }
  if (key == "menu") {
    std::shared_ptr<MenuNode> menu;
    if (o.menu) {
      auto found = menu_of(s, *o.menu);
      if (!found) return fail(found.error());
      menu = *found;
    }
    tray.set_menu(std::move(menu));
    return {};
  }
  if (key == "tooltip") {
    tray.set_tooltip(o.tooltip.value_or(""));
    return {};
  }
  if (key == "title") {
    tray.set_title(o.title.value_or(""));
    return {};
  }
  if (key == "showMenuOnLeftClick") {
    if (!o.show_menu_on_left_click) return fail(missing_argument(key));
    tray.show_menu_on_left_click = *o.show_menu_on_left_click;
    return {};
  }
  // A template icon is macOS's (drawn in the menu bar's own colour): the flag is checked and has
  // no effect on the desktops drawn here.
  if (key == "iconAsTemplate") {
    if (!o.icon_as_template) return fail(missing_argument(key));
    return {};
  }
  if (key == "visible") {
    if (!o.visible) return fail(missing_argument(key));
    tray.set_visible(*o.visible);
    return {};
  }
  return {};
}

bool names(const Json& args, std::string_view key) { return args.is_object() && args.contains(key); }

// The setter of one option: {rid, <key>}. The key must be there; null clears where that means
// something.
StateHandler<AreaState> setter(std::string_view key) {
  return [key](AreaState& s, const Invocation& inv) -> Answer {
    auto args = decode<TrayArgs>(inv.args);
    if (!args) return fail(args.error());
    auto tray = tray_of(s, args->rid);
    if (!tray) return fail(tray.error());
    if (!names(inv.args, key)) return fail(missing_argument(key));
    auto options = decode<TrayOptions>(Json{{std::string(key), inv.args[std::string(key)]}});
    if (!options) return fail(options.error());
    if (auto ok = apply(s, **tray, *options, key); !ok) return fail(ok.error());
    return Json(nullptr);
  };
}

}  // namespace

HostService tray_area(const AreaPtr& state) {
  return make_area<AreaState>("tray", state,
                              {
                                  {"new",
                                   [](AreaState& s, const Invocation& inv) -> Answer {
                                     auto args = decode<NewTrayArgs>(inv.args);
                                     if (!args) return fail(args.error());
                                     const Json& given = args->options.is_null() ? inv.args : args->options;
                                     auto options = decode<TrayOptions>(given);
                                     if (!options) return fail(options.error());
                                     std::uint64_t serial = s.next_tray_serial++;
                                     std::string tray_id =
                                         options->id.value_or("velnor-tray-" + std::to_string(serial));
                                     if (s.trays.count(tray_id))
                                       return fail("a tray icon with id \"" + tray_id + "\" exists");
                                     auto made = s.add_tray(tray_id, serial);
                                     if (!made) return fail(made.error());
                                     auto tray = *made;
                                     for (auto key : SETTINGS) {
                                       if (!names(given, key)) continue;
                                       if (auto ok = apply(s, *tray, *options, key); !ok) {
                                         tray->remove();
                                         return fail(ok.error());
                                       }
                                     }
                                     auto rid = s.resources.add(tray);
                                     if (!rid) {
                                       tray->remove();
                                       return fail(rid.error());
                                     }
                                     s.trays.emplace(tray_id, tray);
                                     return Json::array({*rid, tray_id});
                                   }},
                                  {"get_by_id",
                                   [](AreaState& s, const Invocation& inv) -> Answer {
                                     auto args = decode<TrayIdArgs>(inv.args);
                                     if (!args) return fail(args.error());
                                     auto it = s.trays.find(args->id);
                                     if (it == s.trays.end()) return Json(nullptr);
                                     auto rid = s.resources.find_or_add(it->second);
                                     if (!rid) return fail(rid.error());
                                     return Json(*rid);
                                   }},
                                  {"remove_by_id",
                                   [](AreaState& s, const Invocation& inv) -> Answer {
                                     auto args = decode<TrayIdArgs>(inv.args);
                                     if (!args) return fail(args.error());
                                     auto it = s.trays.find(args->id);
                                     if (it == s.trays.end()) return fail("no tray icon with id \"" + args->id + "\"");
                                     auto tray = it->second;
                                     tray->remove();
                                     return Json(nullptr);
                                   }},
                                  {"set_icon", setter("icon")},
                                  {"set_menu", setter("menu")},
                                  {"set_tooltip", setter("tooltip")},
                                  {"set_title", setter("title")},
                                  {"set_visible", setter("visible")},
                                  {"set_temp_dir_path", setter("tempDirPath")},
                                  {"set_icon_as_template", setter("iconAsTemplate")},
                                  {"set_show_menu_on_left_click", setter("showMenuOnLeftClick")},
                              });
}

}  // namespace velnor::shell::builtin
