// Path arithmetic on POSIX path strings for the path command area. Pure string work: nothing
// here looks at the file system, so "normalize" and "resolve" do not follow symbolic links.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::shell::builtin::paths {

// Collapses repeated separators, drops "." segments and folds "name/.." pairs. Leading ".."
// segments of a relative path stay; "/.." is "/". A trailing separator is kept. "" gives ".".
std::string normalize(std::string_view path);
// The non-empty segments joined with "/" and normalised; "" when every segment is empty.
std::string join(const std::vector<std::string>& segments);
// Right to left until a segment is absolute, then `base` in front if still relative; normalised,
// without a trailing separator.
std::string resolve(const std::vector<std::string>& segments, std::string_view base);
// Everything before the final component: "/a/b" -> "/a", "a" -> ".", "/" -> "/".
std::string dirname(std::string_view path);
// The final component's extension without its dot: "a/b.tar.gz" -> "gz"; "" when it has none
// (".bashrc" and "a." have none).
std::string extname(std::string_view path);
// The final component, trailing separators ignored; `ext` ("html" or ".html") is removed
// from its end when present and not the whole name.
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);
bool is_absolute(std::string_view path);
// Whether `path` is `folder` or lies below it, by their text: both absolute and normalised
// (no "." or ".." segments, no links left to resolve). "/a/bc" is not inside "/a/b".
bool is_inside(std::string_view path, std::string_view folder);

// The well-known base directories a page may ask for.
enum class BaseDirectory {
  audio = 1,
  cache,
  config,
  data,
  local_data,
  document,
  download,
  picture,
  public_share,
  video,
  resource,
  temp,
  app_config,
  app_data,
  app_local_data,
  app_cache,
  app_log,
  desktop,
  executable,
  font,
  home,
  runtime,
  template_dir,
};
// By camelCase name ("appData") or by its number (14).
std::optional<BaseDirectory> base_directory_from_name(std::string_view name);
std::optional<BaseDirectory> base_directory_from_number(long long number);
std::string_view base_directory_name(BaseDirectory dir);

}  // namespace velnor::shell::builtin::paths
