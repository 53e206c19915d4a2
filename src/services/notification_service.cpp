// The notification service: desktop notifications for the page's standard notification
// interface. Permission is the grant's business, so the permission commands answer "granted".
// Scheduling, channels and action listeners belong to mobile platforms; here a notification is
// shown at once, so there is never anything pending, and those commands succeed without effect.
#include <cstdint>
#include <string>
#include <string_view>

#include "services/services.hpp"
#include "shell/args.hpp"

namespace velnor::embedded {
extern const std::string_view NOTIFICATION_PAGE_SCRIPT;
}

namespace velnor::services {

namespace {

struct NotificationArgs {
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> icon;  // an icon name or file
};
constexpr auto arg_fields(const NotificationArgs*) {
  return std::tuple{shell::field("title", &NotificationArgs::title), shell::field("body", &NotificationArgs::body),
                    shell::field("icon", &NotificationArgs::icon)};
}

struct BatchArgs {
  shell::Json notifications;
};
constexpr auto arg_fields(const BatchArgs*) { return std::tuple{shell::field("notifications", &BatchArgs::notifications)}; }

Expected<DesktopNotification> notification_arg(const shell::Json& json) {
  if (!json.is_object()) return fail("a notification must be an object");
  auto args = shell::decode<NotificationArgs>(json);
  if (!args) return fail(args.error());
  return DesktopNotification{std::move(args->title), args->body.value_or(""), args->icon.value_or("")};
}

shell::CommandHandler answer(shell::Json value) {
  return [value = std::move(value)](const shell::Invocation&) -> shell::CommandResult { return value; };
}

// A click on the notification brings the window that showed it forward and tells that page,
// whose `Notification` with this number then fires its click event.
std::function<void()> click_back(const shell::Invocation& call, std::int64_t id) {
  return [app = call.app, label = std::string(call.caller.window_label), id] {
    if (auto window = app.find_window(label)) {
      (void)window->bring_forward();
      (void)window->evaluate_script("window.__velnorNotificationClicked && window.__velnorNotificationClicked(" +
                                    std::to_string(id) + ")");
    }
  };
}

}  // namespace

shell::HostService notification_service(const std::shared_ptr<Desktop>& desktop) {
  shell::HostService service{"notification", std::string(embedded::NOTIFICATION_PAGE_SCRIPT), {}};
  auto show = [desktop](const shell::Invocation& call) -> shell::CommandResult {
    auto notification = notification_arg(call.args);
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
      auto notification = notification_arg(item);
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
