// The well-known folders on this desktop: XDG base and user directories, through GLib. The
// path area itself is portable.
#include <glib.h>

#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

namespace {

namespace p = velnor::shell::builtin::paths;

Expected<std::string> user_dir(GUserDirectory which, std::string_view name) {
  const char* dir = g_get_user_special_dir(which);
  if (!dir) return fail("the " + std::string(name) + " directory is not set up on this desktop");
  return std::string(dir);
}

std::string app_dir(const char* base, std::string_view identifier) {
  return std::string(base) + "/" + std::string(identifier);
}

// Where the running executable lives: resources ship beside it.
Expected<std::string> executable_dir() {
  g_autoptr(GError) error = nullptr;
  g_autofree char* target = g_file_read_link("/proc/self/exe", &error);
  if (!target) {
    std::string why = error ? error->message : "unknown error";
    return fail("cannot find the executable: " + why);
  }
  return p::dirname(target);
}

Expected<std::string> base_directory(p::BaseDirectory dir, std::string_view identifier) {
  using D = p::BaseDirectory;
  switch (dir) {
    case D::audio: return user_dir(G_USER_DIRECTORY_MUSIC, "audio");
    case D::cache: return std::string(g_get_user_cache_dir());
    case D::config: return std::string(g_get_user_config_dir());
    case D::data:
    case D::local_data: return std::string(g_get_user_data_dir());
    case D::document: return user_dir(G_USER_DIRECTORY_DOCUMENTS, "documents");
    case D::download: return user_dir(G_USER_DIRECTORY_DOWNLOAD, "download");
    case D::picture: return user_dir(G_USER_DIRECTORY_PICTURES, "pictures");
    case D::public_share: return user_dir(G_USER_DIRECTORY_PUBLIC_SHARE, "public");
    case D::video: return user_dir(G_USER_DIRECTORY_VIDEOS, "videos");
    case D::resource: return executable_dir();
    case D::temp: return std::string(g_get_tmp_dir());
    case D::app_config: return app_dir(g_get_user_config_dir(), identifier);
    case D::app_data:
    case D::app_local_data: return app_dir(g_get_user_data_dir(), identifier);
    case D::app_cache: return app_dir(g_get_user_cache_dir(), identifier);
    case D::app_log: return app_dir(g_get_user_data_dir(), identifier) + "/logs";
    case D::desktop: return user_dir(G_USER_DIRECTORY_DESKTOP, "desktop");
    case D::executable: return std::string(g_get_home_dir()) + "/.local/bin";
    case D::font: return std::string(g_get_user_data_dir()) + "/fonts";
    case D::home: return std::string(g_get_home_dir());
    case D::runtime: return std::string(g_get_user_runtime_dir());
    case D::template_dir: return user_dir(G_USER_DIRECTORY_TEMPLATES, "templates");
  }
  return fail("unknown base directory");
}

std::string current_dir() {
  g_autofree char* cwd = g_get_current_dir();
  return cwd;
}

}  // namespace

Folders xdg_folders() { return {base_directory, current_dir}; }

}  // namespace velnor::shell::gtk::builtin
