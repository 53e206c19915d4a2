// The desktop on Linux: GIO's default-program lookup for addresses, libnotify (the freedesktop
// notification service on the session bus) for notifications, and the freedesktop file-manager
// interface over D-Bus for revealing files. Calls are synchronous; each is one short D-Bus
// round trip or a process launch, made on the event loop's thread when a page asks.
#include <gio/gio.h>
#include <libnotify/notify.h>

#include "config/app_config.hpp"
#include "config/external_schemes.hpp"
#include "desktop/desktop.hpp"
#include "i18n/i18n.hpp"

// libnotify declares no cleanup of its own for g_autoptr.
G_DEFINE_AUTOPTR_CLEANUP_FUNC(NotifyNotification, g_object_unref)

namespace velnor::desktop {

namespace {

// The desktop names, groups and badges notifications by their program's name and launcher.
const std::string APP_NAME(config::APP_CONFIG.identity.product_name);
const std::string DESKTOP_ENTRY(config::APP_CONFIG.identity.identifier);
constexpr int FILE_MANAGER_TIMEOUT_MS = 5000;

std::string message_of(const GError* error, const char* fallback) {
  return error && error->message ? error->message : fallback;
}

void run_click(NotifyNotification*, char*, gpointer on_click) { (*static_cast<std::function<void()>*>(on_click))(); }
void forget_click(gpointer on_click) { delete static_cast<std::function<void()>*>(on_click); }
void release_when_closed(NotifyNotification* notification, gpointer) { g_object_unref(notification); }

class LinuxDesktop final : public Desktop {
 public:
  Expected<void> open_uri(const std::string& uri) override {
    auto address = config::address_for_desktop(uri);
    if (!address) return fail(address.error());
    // The default program speaks the user's languages, not the one this program chose for its own
    // words (i18n::init): it is given the LANGUAGE the program was started with.
    g_autoptr(GAppLaunchContext) context = g_app_launch_context_new();
    if (const auto& language = i18n::started_with_language())
      g_app_launch_context_setenv(context, "LANGUAGE", language->c_str());
    else
      g_app_launch_context_unsetenv(context, "LANGUAGE");
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(address->c_str(), context, &error))
      return fail("could not open address: " + message_of(error, "no default program"));
    return {};
  }

  Expected<void> notify(const DesktopNotification& n) override {
    if (!notify_is_initted() && !notify_init(APP_NAME.c_str())) return fail("could not set up desktop notifications");
    // Notification servers may read the body as markup; what callers give is plain text (a page's
    // words, a file's name), so it is shown as it is.
    g_autofree char* body = n.body.empty() ? nullptr : g_markup_escape_text(n.body.c_str(), -1);
    NotifyNotification* notification =
        notify_notification_new(n.title.c_str(), body, n.icon.empty() ? nullptr : n.icon.c_str());
    notify_notification_set_hint(notification, "desktop-entry", g_variant_new_string(DESKTOP_ENTRY.c_str()));
    if (n.on_click) {
      notify_notification_add_action(notification, "default",
                                     n.click_label.empty() ? i18n::tr("Open") : n.click_label.c_str(), run_click,
                                     new std::function<void()>(n.on_click), forget_click);
    }
    g_autoptr(GError) error = nullptr;
    if (!notify_notification_show(notification, &error)) {
      g_object_unref(notification);
      return fail("could not show notification: " + message_of(error, "unknown error"));
    }
    // Kept until the desktop closes it: its action is answered through this object.
    g_signal_connect(notification, "closed", G_CALLBACK(release_when_closed), nullptr);
    return {};
  }

  Expected<void> reveal_paths(const std::vector<std::string>& paths) override {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) return fail("no session bus to reach a file manager: " + message_of(error, "unknown error"));

    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    for (const auto& path : paths) {
      g_autoptr(GFile) file = g_file_new_for_path(path.c_str());
      g_autofree char* uri = g_file_get_uri(file);  // file:// with the path percent-encoded
      g_variant_builder_add(&uris, "s", uri);
    }
    g_autoptr(GVariant) reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                    "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, FILE_MANAGER_TIMEOUT_MS, nullptr, &error);
    if (!reply) {
      const bool absent = error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                                    g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER));
      std::string detail = message_of(error, "unknown error");
      if (absent) return fail("no file manager is available (org.freedesktop.FileManager1 is not on the session bus)");
      return fail("the file manager could not show the items: " + detail);
    }
    return {};
  }
};

}  // namespace

std::shared_ptr<Desktop> system_desktop() {
  static const auto desktop = std::make_shared<LinuxDesktop>();
  return desktop;
}

}  // namespace velnor::desktop
