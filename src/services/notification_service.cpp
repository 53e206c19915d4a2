// The notification service: desktop notifications for the page's standard notification
// interface. Permission is the grant's business, so the permission commands answer "granted".
// Scheduling, channels and action listeners belong to mobile platforms; here a notification is
// shown at once, so there is never anything pending, and those commands succeed without effect.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "services/services.hpp"
#include "shell/args.hpp"
#include "url/url.hpp"

namespace velnor::embedded {
extern const std::string_view NOTIFICATION_PAGE_SCRIPT;
}

namespace velnor::services {

namespace {

struct NotificationArgs {
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> icon;  // a theme icon's name or an address
};
constexpr auto arg_fields(const NotificationArgs*) {
  return std::tuple{shell::field("title", &NotificationArgs::title), shell::field("body", &NotificationArgs::body),
                    shell::field("icon", &NotificationArgs::icon)};
}

struct BatchArgs {
  shell::Json notifications;
};
constexpr auto arg_fields(const BatchArgs*) {
  return std::tuple{shell::field("notifications", &BatchArgs::notifications)};
}

// An icon of the desktop's theme, by name: "dialog-information", "mail-unread", "org.app.Name".
bool is_theme_icon_name(std::string_view name) {
  if (name.empty() || name.size() > 255 || !std::isalnum(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-' || c == '+';
  });
}

// The icon handed to the desktop with the notification, "" for none. The desktop reads what it
// is given (a file of this machine, a URI of any kind), so a page may name only an icon of the
// theme, an image inside the address itself (data:), or one of its own site's images (https, its
// own origin); anything else shows the notification without an icon, as a web page's would be
// shown when its icon cannot be loaded.
std::string allowed_icon(std::string_view icon, const url::Url& page) {
  if (is_theme_icon_name(icon)) return std::string(icon);
  auto address = url::Url::parse(icon);
  if (!address) return {};
  if (address->scheme() == "https" && address->origin() == page.origin()) return std::string(address->href());
  if (address->scheme() == "data") {
    std::string media(address->pathname().substr(0, 6));
    std::transform(media.begin(), media.end(), media.begin(), [](unsigned char c) { return std::tolower(c); });
    if (media == "image/") return std::string(address->href());
  }
  return {};
}

Expected<DesktopNotification> notification_arg(const shell::Json& json, const url::Url& page) {
  if (!json.is_object()) return fail("a notification must be an object");
  auto args = shell::decode<NotificationArgs>(json);
  if (!args) return fail(args.error());
  return DesktopNotification{.title = std::move(args->title),
                             .body = args->body.value_or(""),
                             .icon = allowed_icon(args->icon.value_or(""), page)};
}

shell::CommandHandler answer(shell::Json value) {
  return [value = std::move(value)](const shell::Invocation&) -> shell::CommandResult { return value; };
}

// A click on the notification brings the window that showed it forward and tells that page,
// whose `Notification` with this number then fires its click event. The window may show another
// site's page by then; it is told only if the page is still of the origin that showed it.
std::function<void()> click_back(const shell::Invocation& call, std::int64_t id) {
  const std::string origin = shell::Json(call.caller.page.origin()).dump();
  return [app = call.app, label = std::string(call.caller.window_label), origin, id] {
    if (auto window = app.find_window(label)) {
      (void)window->bring_forward();
      (void)window->evaluate_script("window.location.origin === " + origin +
                                    " && window.__velnorNotificationClicked && window.__velnorNotificationClicked(" +
                                    std::to_string(id) + ")");
    }
  };
}

}  // namespace

shell::HostService notification_service(const std::shared_ptr<Desktop>& desktop) {
  shell::HostService service{"notification", std::string(embedded::NOTIFICATION_PAGE_SCRIPT), {}};
  auto show = [desktop](const shell::Invocation& call) -> shell::CommandResult {
    auto notification = notification_arg(call.args, call.caller.page);
    if (!notification) return fail(notification.error());
    if (auto id = call.args.find("id"); id != call.args.end()) {
      if (!id->is_number_integer()) return fail("argument id must be a whole number");
      notification->on_click = click_back(call, id->get<std::int64_t>());
    }
    if (auto r = desktop->notify(*notification); !r) return fail(r.error());
    return shell::Json(nullptr);
  };
  service.commands["notify"] = show;
  service.commands["show"] = show;
  service.commands["batch"] = [desktop](const shell::Invocation& call) -> shell::CommandResult {
    auto args = shell::decode<BatchArgs>(call.args);
    if (!args) return fail(args.error());
    if (!args->notifications.is_array()) return fail(shell::wrong_argument("notifications", "a list"));
    // Read them all first, so that a bad entry shows nothing rather than half the batch.
    std::vector<DesktopNotification> notifications;
    for (const auto& item : args->notifications) {
      auto notification = notification_arg(item, call.caller.page);
      if (!notification) return fail(notification.error());
      notifications.push_back(std::move(*notification));
    }
    for (const auto& notification : notifications)
      if (auto r = desktop->notify(notification); !r) return fail(r.error());
    return shell::Json(nullptr);
  };
  service.commands["is_permission_granted"] = answer(true);
  service.commands["request_permission"] = answer("granted");
  service.commands["check_permissions"] = answer("granted");
  service.commands["permission_state"] = answer("granted");
  service.commands["cancel"] = answer(nullptr);
  service.commands["get_pending"] = answer(shell::Json::array());
  service.commands["get_active"] = answer(shell::Json::array());
  service.commands["remove_active"] = answer(nullptr);
  service.commands["register_action_types"] = answer(nullptr);
  service.commands["register_listener"] = answer(nullptr);
  service.commands["list_channels"] = answer(shell::Json::array());
  service.commands["create_channel"] = answer(nullptr);
  service.commands["delete_channel"] = answer(nullptr);
  return service;
}

}  // namespace velnor::services
