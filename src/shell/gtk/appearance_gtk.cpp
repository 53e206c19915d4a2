// The page's languages and spelling in the user's languages, and the page's colour scheme
// following the desktop's. WebKit
// gives pages a dark `prefers-color-scheme` when GTK prefers a dark theme and follows it live;
// the freedesktop appearance setting, where a settings portal offers it, decides that preference.
#include <algorithm>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "i18n/languages.hpp"
#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_INTERFACE = "org.freedesktop.portal.Settings";

// GTK's own dark preference before the portal spoke, for when the desktop stops preferring.
gboolean gtk_prefers_dark() {
  static const gboolean initial = [] {
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return dark;
  }();
  return initial;
}

// color-scheme: 1 prefers dark, 2 prefers light, 0 no preference (GTK's theme decides).
// Takes `setting`, which may be wrapped in variants.
void apply_colour_scheme(GVariant* setting) {
  g_autoptr(GVariant) value = setting;
  while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    g_variant_unref(value);
    value = inner;
  }
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return;
  const guint32 scheme = g_variant_get_uint32(value);
  const gboolean dark = scheme == 1 ? TRUE : scheme == 2 ? FALSE : gtk_prefers_dark();
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parameters,
                        gpointer) {
  const char* ns = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &ns, &key, &value);
  if (g_strcmp0(ns, "org.freedesktop.appearance") == 0 && g_strcmp0(key, "color-scheme") == 0)
    apply_colour_scheme(value);
  else
    g_clear_pointer(&value, g_variant_unref);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) return;  // no portal, or no such setting: GTK's own theme decides
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  apply_colour_scheme(value);
}

void watch_portal_colour_scheme() {
  gtk_prefers_dark();  // remembered before the portal's answer changes it
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  g_dbus_connection_signal_subscribe(bus, PORTAL_NAME, SETTINGS_INTERFACE, "SettingChanged", PORTAL_PATH,
                                     "org.freedesktop.appearance", G_DBUS_SIGNAL_FLAGS_NONE, on_setting_changed,
                                     nullptr, nullptr);
  g_dbus_connection_call(bus, PORTAL_NAME, PORTAL_PATH, SETTINGS_INTERFACE, "Read",
                         g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, on_read, nullptr);
  // The connection lives as long as the process, like the subscription on it.
}

// The page's languages (navigator.language, Accept-Language) are the user's, as tags.
void set_languages(WebKitWebContext* context) {
  std::vector<const char*> tags;
  for (const auto& tag : i18n::user_languages()) tags.push_back(tag.c_str());
  tags.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, tags.data());
}

// Dictionaries are named as locales ("es_ES"), or by their language alone ("es") where the
// region's own is not installed.
void set_spelling(WebKitWebContext* context) {
  std::vector<std::string> languages;
  for (const auto& tag : i18n::user_languages()) {
    const std::string name = i18n::locale_name_of_tag(tag);
    for (std::string each : {name, name.substr(0, name.find('_'))}) {
      if (std::find(languages.begin(), languages.end(), each) == languages.end()) languages.push_back(std::move(each));
    }
  }
  std::vector<const char*> names;
  names.reserve(languages.size() + 1);
  for (const auto& lang : languages) names.push_back(lang.c_str());
  names.push_back(nullptr);
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  webkit_web_context_set_spell_checking_languages(context, names.data());
}

}  // namespace

void apply_desktop_preferences(WebKitWebContext* context) {
  watch_portal_colour_scheme();
  set_languages(context);
  // Setting the languages loads their dictionaries there and then, on this thread: a few hundred
  // milliseconds that would hold up the window and the first load. Nothing is typed into the
  // page before it has loaded, so they are loaded once the loop is idle, while the web process
  // is still starting.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        set_spelling(static_cast<WebKitWebContext*>(data));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(context), g_object_unref);
}

}  // namespace velnor::shell::gtk
