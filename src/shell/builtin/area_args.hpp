// The arguments of the event, image, tray and resources areas, decoded before a command acts
// (see shell/args.hpp). The menu area's are in menu_args.hpp.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include <nlohmann/json.hpp>

#include "shell/args.hpp"
#include "shell/builtin/image.hpp"
#include "shell/builtin/json_args.hpp"

namespace velnor::shell::builtin {

// The event area.
struct ListenArgs {
  std::string event;
  ScriptId handler;
};
constexpr auto arg_fields(const ListenArgs*) {
  return std::tuple{field("event", &ListenArgs::event), field("handler", &ListenArgs::handler)};
}

struct UnlistenArgs {
  std::string event;
  ScriptId id;
};
constexpr auto arg_fields(const UnlistenArgs*) {
  return std::tuple{field("event", &UnlistenArgs::event), field("id", &UnlistenArgs::id)};
}

struct EmitArgs {
  std::string event;
  Json payload;
};
constexpr auto arg_fields(const EmitArgs*) {
  return std::tuple{field("event", &EmitArgs::event), field("payload", &EmitArgs::payload)};
}

// emit_to's target: a label, or an object carrying one ({ "label": "main" }).
struct EventTarget {
  std::string label;
};
inline Expected<std::optional<EventTarget>> read_arg(const Json* value, std::string_view key, ArgForm<EventTarget>) {
  if (value && value->is_object()) {
    auto label = arg<std::string>(*value, "label");
    if (!label) return fail(label.error());
    return std::optional<EventTarget>{EventTarget{std::move(*label)}};
  }
  auto label = shell::read_arg(value, key, ArgForm<std::string>{});
  if (!label) return fail(label.error());
  if (!*label) return std::optional<EventTarget>{};
  return std::optional<EventTarget>{EventTarget{std::move(**label)}};
}

struct EmitToArgs {
  std::string event;
  EventTarget target;
  Json payload;
};
constexpr auto arg_fields(const EmitToArgs*) {
  return std::tuple{field("event", &EmitToArgs::event), field("target", &EmitToArgs::target),
                    field("payload", &EmitToArgs::payload)};
}

// The image area.
struct FromRgbaArgs {
  Whole<1, MAX_IMAGE_SIDE> width, height;
  Bytes rgba;
};
constexpr auto arg_fields(const FromRgbaArgs*) {
  return std::tuple{field("width", &FromRgbaArgs::width), field("height", &FromRgbaArgs::height),
                    field("rgba", &FromRgbaArgs::rgba)};
}

struct FromBytesArgs {
  Bytes bytes;
};
constexpr auto arg_fields(const FromBytesArgs*) { return std::tuple{field("bytes", &FromBytesArgs::bytes)}; }

struct FromPathArgs {
  std::string path;
};
constexpr auto arg_fields(const FromPathArgs*) { return std::tuple{field("path", &FromPathArgs::path)}; }

struct ImageArgs {
  Handle rid;
};
constexpr auto arg_fields(const ImageArgs*) { return std::tuple{field("rid", &ImageArgs::rid)}; }

// The tray area. A tray icon's options, as `new` takes them all
// and each setter one of them; for the handles and texts, null clears.
struct TrayOptions {
  std::optional<std::string> id;
  std::optional<std::string> temp_dir_path;
  std::optional<Handle> icon;
  std::optional<Handle> menu;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;
  std::optional<bool> icon_as_template;
  std::optional<bool> show_menu_on_left_click;
  std::optional<bool> visible;
};
constexpr auto arg_fields(const TrayOptions*) {
  return std::tuple{field("id", &TrayOptions::id),
                    field("tempDirPath", &TrayOptions::temp_dir_path),
                    field("icon", &TrayOptions::icon),
                    field("menu", &TrayOptions::menu),
                    field("tooltip", &TrayOptions::tooltip),
                    field("title", &TrayOptions::title),
                    field("iconAsTemplate", &TrayOptions::icon_as_template),
                    field("showMenuOnLeftClick", &TrayOptions::show_menu_on_left_click),
                    field("visible", &TrayOptions::visible)};
}

struct NewTrayArgs {
  Json options;  // the tray icon's options; when absent, the arguments themselves
};
constexpr auto arg_fields(const NewTrayArgs*) { return std::tuple{field("options", &NewTrayArgs::options)}; }

struct TrayArgs {
  Handle rid;
};
constexpr auto arg_fields(const TrayArgs*) { return std::tuple{field("rid", &TrayArgs::rid)}; }

struct TrayIdArgs {
  std::string id;
};
constexpr auto arg_fields(const TrayIdArgs*) { return std::tuple{field("id", &TrayIdArgs::id)}; }

// The resources area.
struct CloseArgs {
  Handle rid;
};
constexpr auto arg_fields(const CloseArgs*) { return std::tuple{field("rid", &CloseArgs::rid)}; }

}  // namespace velnor::shell::builtin
