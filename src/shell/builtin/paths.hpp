// Path arithmetic on path strings for the path command area, in the platform's own form: POSIX
// paths, or Windows paths with drive letters, UNC shares and both separators. Pure string work:
// nothing here looks at the file system, so "normalize" and "resolve" do not follow links.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::shell::builtin::paths {

// Whose path rules apply. Windows paths accept both / and \ and are written back with \; their
// root is a drive (C:\), a share (\\server\share\) or the current drive's root (\). A path such
// as C:x is relative to drive C's working folder, so it is not absolute.
enum class Style { posix, windows };
#ifdef _WIN32
inline constexpr Style NATIVE = Style::windows;
#else
inline constexpr Style NATIVE = Style::posix;
#endif

// Collapses repeated separators, drops "." segments and folds "name/.." pairs. Leading ".."
// segments of a relative path stay; a root cannot be climbed above ("/.." is "/"). A trailing
// separator is kept. "" gives ".".
std::string normalize(std::string_view path, Style style = NATIVE);
// The non-empty segments joined with the separator and normalised; "" when every one is empty.
std::string join(const std::vector<std::string>& segments, Style style = NATIVE);
// Right to left until a segment is absolute, then `base` in front if still relative; normalised,
// without a trailing separator.
std::string resolve(const std::vector<std::string>& segments, std::string_view base, Style style = NATIVE);
// Everything before the final component: "/a/b" -> "/a", "a" -> ".", "/" -> "/", C:\a -> C:\.
std::string dirname(std::string_view path, Style style = NATIVE);
// The final component's extension without its dot: "a/b.tar.gz" -> "gz"; "" when it has none
// (".bashrc" and "a." have none).
std::string extname(std::string_view path, Style style = NATIVE);
// The final component, trailing separators ignored; `ext` ("html" or ".html") is removed
// from its end when present and not the whole name.
std::string basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt, Style style = NATIVE);
bool is_absolute(std::string_view path, Style style = NATIVE);
// Whether `path` names its place without a working folder or a current drive: absolute on POSIX;
// on Windows a drive root (C:\) or a share, and not \x, which is on whichever drive is current.
bool is_fully_qualified(std::string_view path, Style style = NATIVE);
// Whether `path` begins with two separators, / or \ either way round, on every platform's rules:
// a share (\\server\share, //server/share), the long form of one (\\?\UNC\server\share) or
// any other namespace beyond a drive (\\.\pipe\x). Windows reaches a share's server over SMB
// and offers it the user's credentials (NTLM) as soon as a file call names it, so every command
// that takes a path refuses such a one before any file call. Drive paths are not affected.
bool is_network_path(std::string_view path);
// The error a command gives for one.
std::string network_path_refused(std::string_view path);

// Whether `path` names a root of its own: absolute, or (on Windows) a drive-relative C:x.
bool has_root(std::string_view path, Style style = NATIVE);
// Whether `path` is `folder` or lies below it, by their text: both absolute and normalised
// (no "." or ".." segments, no links left to resolve). "/a/bc" is not inside "/a/b". Windows
// paths compare without regard to ASCII case, as the file system does.
bool is_inside(std::string_view path, std::string_view folder, Style style = NATIVE);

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
