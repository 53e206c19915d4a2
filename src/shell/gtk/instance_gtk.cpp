// The one-copy claim on GApplication's registration: the session bus name is the application
// id, and a later launch's "activate" reaches the first copy's event loop as a D-Bus call.
#include <gio/gio.h>

#include "shell/gtk/instance_gtk.hpp"
#include "shell/instance.hpp"

namespace velnor::shell {
namespace {

GApplication* the_instance = nullptr;
constexpr std::string_view NO_CHECK = "No session bus, so no check for another running copy: ";

}  // namespace

InstanceClaim claim_instance(std::string_view app_id) {
  const std::string id(app_id);
  if (!g_application_id_is_valid(id.c_str()))
    return {InstanceRole::alone, std::string(NO_CHECK) + "not a valid application id: " + id};
  // Without a bus GApplication quietly registers as if unique; ask the bus first to know.
  g_autoptr(GError) error = nullptr;
  g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) return {InstanceRole::alone, std::string(NO_CHECK) + (error ? error->message : "no session bus")};
  g_autoptr(GApplication) app = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  if (!g_application_register(app, nullptr, &error))
    return {InstanceRole::alone,
            std::string(NO_CHECK) + (error ? error->message : "the session bus refused the registration")};
  if (g_application_get_is_remote(app)) {
    g_application_activate(app);
    // The request is only queued; it must be on the bus before this process ends.
    if (GDBusConnection* bus = g_application_get_dbus_connection(app))
      g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    return {InstanceRole::handed_over, {}};
  }
  // Held for the life of the process: the bus name is the claim.
  the_instance = static_cast<GApplication*>(g_steal_pointer(&app));
  return {InstanceRole::first, {}};
}

void gtk::on_instance_activated(std::function<void()> callback) {
  if (!the_instance) return;
  auto run = [](GApplication*, gpointer f) { (*static_cast<std::function<void()>*>(f))(); };
  auto forget = [](gpointer f, GClosure*) { delete static_cast<std::function<void()>*>(f); };
  g_signal_connect_data(the_instance, "activate", G_CALLBACK(+run), new std::function<void()>(std::move(callback)),
                        forget, G_CONNECT_DEFAULT);
}

}  // namespace velnor::shell
