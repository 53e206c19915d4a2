#include "shell/builtin/path_area.hpp"

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/args.hpp"

namespace velnor::shell::builtin {

namespace {

namespace p = paths;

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

struct Context {
  Folders folders;
  std::string identifier;
  p::Style style;
};

template <class Args>
CommandHandler with(const std::shared_ptr<const Context>& context,
                    std::function<CommandResult(const Context&, const Args&)> fn) {
  return [context, fn = std::move(fn)](const Invocation& inv) -> Answer {
    auto args = decode<Args>(inv.args);
    if (!args) return fail(args.error());
    return fn(*context, *args);
  };
}

}  // namespace

HostService path_area(Folders folders, std::string identifier, paths::Style style) {
  auto context = std::make_shared<const Context>(Context{std::move(folders), std::move(identifier), style});
  HostService area{"path", {}, {}};
  auto& c = area.commands;
  // The folder, or a path below it when "path" is given.
  c["resolve_directory"] =
      with<ResolveDirectoryArgs>(context, [](const Context& x, const ResolveDirectoryArgs& a) -> CommandResult {
        auto base = x.folders.base_directory(a.directory.which, x.identifier);
        if (!base) return fail(base.error());
        const auto& sub = a.path;
        if (!sub || sub->empty()) return Json(p::normalize(*base, x.style));
        // A path below the folder: "a/../b" is fine, climbing out of it is not.
        std::string root = p::resolve({}, *base, x.style);
        std::string full = p::resolve({*sub}, root, x.style);
        if (p::has_root(*sub, x.style) || !p::is_inside(full, root, x.style)) {
          return fail("\"path\" must stay inside the directory");
        }
        return Json(full);
      });
  // Against a base folder when "directory" is given, else the working folder.
  c["resolve"] = with<ResolveArgs>(context, [](const Context& x, const ResolveArgs& a) -> CommandResult {
    std::string base;
    if (a.directory) {
      auto resolved = x.folders.base_directory(a.directory->which, x.identifier);
      if (!resolved) return fail(resolved.error());
      base = *resolved;
    } else {
      base = x.folders.current_directory();
    }
    return Json(p::resolve(a.paths, base, x.style));
  });
  c["normalize"] = with<PathArgs>(context, [](const Context& x, const PathArgs& a) -> CommandResult {
    return Json(p::normalize(a.path, x.style));
  });
  c["join"] = with<PathsArgs>(
      context, [](const Context& x, const PathsArgs& a) -> CommandResult { return Json(p::join(a.paths, x.style)); });
  c["dirname"] = with<PathArgs>(
      context, [](const Context& x, const PathArgs& a) -> CommandResult { return Json(p::dirname(a.path, x.style)); });
  c["extname"] = with<PathArgs>(
      context, [](const Context& x, const PathArgs& a) -> CommandResult { return Json(p::extname(a.path, x.style)); });
  c["basename"] = with<BasenameArgs>(context, [](const Context& x, const BasenameArgs& a) -> CommandResult {
    return Json(a.ext ? p::basename(a.path, *a.ext, x.style) : p::basename(a.path, std::nullopt, x.style));
  });
  c["is_absolute"] = with<PathArgs>(context, [](const Context& x, const PathArgs& a) -> CommandResult {
    return Json(p::is_absolute(a.path, x.style));
  });
  return area;
}

}  // namespace velnor::shell::builtin
