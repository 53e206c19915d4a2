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
struct Directory {
  p::BaseDirectory which;
};
Expected<std::optional<Directory>> read_arg(const Json* value, std::string_view key, ArgForm<Directory>) {
  if (!value) return std::optional<Directory>{};
  std::optional<p::BaseDirectory> dir;
  if (value->is_string())
    dir = p::base_directory_from_name(value->get<std::string>());
  else if (value->is_number_integer())
    dir = p::base_directory_from_number(value->get<long long>());
  else
    return fail(wrong_argument(key, "a directory's name or number"));
  if (!dir) return fail("unknown base directory " + value->dump());
  return std::optional<Directory>{Directory{*dir}};
}

struct ResolveDirectoryArgs {
  Directory directory;
  std::optional<std::string> path;
};
constexpr auto arg_fields(const ResolveDirectoryArgs*) {
  return std::tuple{field("directory", &ResolveDirectoryArgs::directory), field("path", &ResolveDirectoryArgs::path)};
}

struct ResolveArgs {
  std::vector<std::string> paths;
  std::optional<Directory> directory;
};
constexpr auto arg_fields(const ResolveArgs*) {
  return std::tuple{field("paths", &ResolveArgs::paths), field("directory", &ResolveArgs::directory)};
}

struct PathArgs {
  std::string path;
};
constexpr auto arg_fields(const PathArgs*) { return std::tuple{field("path", &PathArgs::path)}; }

struct PathsArgs {
  std::vector<std::string> paths;
};
constexpr auto arg_fields(const PathsArgs*) { return std::tuple{field("paths", &PathsArgs::paths)}; }

struct BasenameArgs {
  std::string path;
  std::optional<std::string> ext;
};
constexpr auto arg_fields(const BasenameArgs*) {
  return std::tuple{field("path", &BasenameArgs::path), field("ext", &BasenameArgs::ext)};
}

std::string current_dir() {
  g_autofree char* cwd = g_get_current_dir();
  return cwd;
}

// A command that needs nothing but its arguments.
template <class Args, class Fn>
AreaHandler pure(Fn fn) {
  return with_args<Args>([fn = std::move(fn)](State&, const Args& args, const Invocation&) { return fn(args); });
}

}  // namespace

HostService path_area(const StatePtr& state) {
  return make_area(
      "path", state,
      {
          // The directory, or a path below it when "path" is given.
          {"resolve_directory",
           [](State& s, const Invocation& inv) -> CommandResult {
             auto args = decode<ResolveDirectoryArgs>(inv.args);
             if (!args) return fail(args.error());
             auto base = base_directory(args->directory.which, s.config.identity.identifier);
             if (!base) return fail(base.error());
             const auto& sub = args->path;
             if (!sub || sub->empty()) return Json(p::normalize(*base));
             // A path below the directory: "a/../b" is fine, climbing out of it is not.
             std::string root = p::resolve({}, *base);
             std::string full = p::resolve({*sub}, root);
             if (p::is_absolute(*sub) || (full != root && !full.starts_with(root == "/" ? root : root + "/"))) {
               return fail("\"path\" must stay inside the directory");
             }
             return Json(full);
           }},
          // Against a base directory when "directory" is given, else the working directory.
          {"resolve",
           [](State& s, const Invocation& inv) -> CommandResult {
             auto args = decode<ResolveArgs>(inv.args);
             if (!args) return fail(args.error());
             std::string base;
             if (args->directory) {
               auto resolved = base_directory(args->directory->which, s.config.identity.identifier);
               if (!resolved) return fail(resolved.error());
               base = *resolved;
             } else {
               base = current_dir();
             }
             return Json(p::resolve(args->paths, base));
           }},
          {"normalize", pure<PathArgs>([](const PathArgs& a) { return Json(p::normalize(a.path)); })},
          {"join", pure<PathsArgs>([](const PathsArgs& a) { return Json(p::join(a.paths)); })},
          {"dirname", pure<PathArgs>([](const PathArgs& a) { return Json(p::dirname(a.path)); })},
          {"extname", pure<PathArgs>([](const PathArgs& a) { return Json(p::extname(a.path)); })},
          {"basename", pure<BasenameArgs>([](const BasenameArgs& a) {
             return Json(a.ext ? p::basename(a.path, *a.ext) : p::basename(a.path));
           })},
          {"is_absolute", pure<PathArgs>([](const PathArgs& a) { return Json(p::is_absolute(a.path)); })},
      });
}

}  // namespace velnor::shell::gtk::builtin
