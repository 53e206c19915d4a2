// The path area: the desktop's well-known directories (XDG base and user directories, through
// GLib) and path arithmetic on strings. Nothing here creates, reads or lists a file.
#include <glib.h>

#include <memory>

#include "shell/builtin/paths.hpp"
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

// "directory" by name ("appData") or number (14).
Expected<p::BaseDirectory> directory_arg(const Json& args) {
  auto it = args.is_object() ? args.find("directory") : args.end();
  if (it == args.end() || it->is_null()) return fail("missing argument \"directory\"");
  std::optional<p::BaseDirectory> dir;
  if (it->is_string()) dir = p::base_directory_from_name(it->get<std::string>());
  if (it->is_number_integer()) dir = p::base_directory_from_number(it->get<long long>());
  if (!dir) return fail("unknown base directory " + it->dump());
  return *dir;
}

std::string current_dir() {
  g_autofree char* cwd = g_get_current_dir();
  return cwd;
}

using PathFn = std::function<CommandResult(const Json&)>;
AreaHandler pure(PathFn fn) {
  return [fn = std::move(fn)](State&, const Invocation& inv) { return fn(inv.args); };
}

}  // namespace

HostService path_area(const StatePtr& state) {
  return make_area(
      "path", state,
      {
          // The directory, or a path below it when "path" is given.
          {"resolve_directory", [](State& s, const Invocation& inv) -> CommandResult {
             const Json& args = inv.args;
             auto dir = directory_arg(args);
             if (!dir) return fail(dir.error());
             auto base = base_directory(*dir, s.config.identity.identifier);
             if (!base) return fail(base.error());
             auto sub = arg<std::optional<std::string>>(args, "path");
             if (!sub) return fail(sub.error());
             if (!*sub || (*sub)->empty()) return Json(p::normalize(*base));
             // A path below the directory: "a/../b" is fine, climbing out of it is not.
             std::string root = p::resolve({}, *base);
             std::string full = p::resolve({**sub}, root);
             if (p::is_absolute(**sub) ||
                 (full != root && !full.starts_with(root == "/" ? root : root + "/"))) {
               return fail("\"path\" must stay inside the directory");
             }
             return Json(full);
           }},
          // Against a base directory when "directory" is given, else the working directory.
          {"resolve", [](State& s, const Invocation& inv) -> CommandResult {
             const Json& args = inv.args;
             auto paths = string_list_arg(args, "paths");
             if (!paths) return fail(paths.error());
             std::string base;
             if (args.is_object() && args.contains("directory") && !args["directory"].is_null()) {
               auto dir = directory_arg(args);
               if (!dir) return fail(dir.error());
               auto resolved = base_directory(*dir, s.config.identity.identifier);
               if (!resolved) return fail(resolved.error());
               base = *resolved;
             } else {
               base = current_dir();
             }
             return Json(p::resolve(*paths, base));
           }},
          {"normalize", pure([](const Json& args) -> CommandResult {
             auto path = string_arg(args, "path");
             if (!path) return fail(path.error());
             return Json(p::normalize(*path));
           })},
          {"join", pure([](const Json& args) -> CommandResult {
             auto paths = string_list_arg(args, "paths");
             if (!paths) return fail(paths.error());
             return Json(p::join(*paths));
           })},
          {"dirname", pure([](const Json& args) -> CommandResult {
             auto path = string_arg(args, "path");
             if (!path) return fail(path.error());
             return Json(p::dirname(*path));
           })},
          {"extname", pure([](const Json& args) -> CommandResult {
             auto path = string_arg(args, "path");
             if (!path) return fail(path.error());
             return Json(p::extname(*path));
           })},
          {"basename", pure([](const Json& args) -> CommandResult {
             auto path = string_arg(args, "path");
             if (!path) return fail(path.error());
             auto ext = arg<std::optional<std::string>>(args, "ext");
             if (!ext) return fail(ext.error());
             return Json(*ext ? p::basename(*path, **ext) : p::basename(*path));
           })},
          {"is_absolute", pure([](const Json& args) -> CommandResult {
             auto path = string_arg(args, "path");
             if (!path) return fail(path.error());
             return Json(p::is_absolute(*path));
           })},
      });
}

}  // namespace velnor::shell::gtk::builtin
