#include "shell/builtin/paths.hpp"

#include <array>
#include <utility>

namespace velnor::shell::builtin::paths {

namespace {

bool is_separator(char c, Style style) { return c == '/' || (style == Style::windows && c == '\\'); }
char separator(Style style) { return style == Style::windows ? '\\' : '/'; }

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A path's root as written (its length in `path`) and as it is written back. A POSIX root is
// "/"; a Windows one is a share, a drive with or without its separator, or a bare separator.
struct Root {
  std::size_t length = 0;
  std::string text;
  bool absolute = false;
  bool qualified = false;  // names its drive or share too, so no working folder or drive counts
};

Root root_of(std::string_view path, Style style) {
  if (style == Style::posix) {
    if (!path.empty() && path.front() == '/') return {1, "/", true, true};
    return {};
  }
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  // \\server\share: both names present, else it is just a rooted path with empty segments.
  if (path.size() > 2 && sep(path[0]) && sep(path[1]) && !sep(path[2])) {
    std::size_t server_end = 2;
    while (server_end < path.size() && !sep(path[server_end])) ++server_end;
    std::size_t share_start = server_end;
    while (share_start < path.size() && sep(path[share_start])) ++share_start;
    std::size_t share_end = share_start;
    while (share_end < path.size() && !sep(path[share_end])) ++share_end;
    if (share_end > share_start) {
      std::string text = "\\\\" + std::string(path.substr(2, server_end - 2)) + "\\" +
                         std::string(path.substr(share_start, share_end - share_start)) + "\\";
      if (share_end < path.size()) ++share_end;  // its separator belongs to the root
      return {share_end, std::move(text), true, true};
    }
  }
  if (path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':') {
    if (path.size() >= 3 && sep(path[2])) return {3, std::string(path.substr(0, 2)) + "\\", true, true};
    return {2, std::string(path.substr(0, 2)), false};
  }
  if (!path.empty() && sep(path[0])) return {1, "\\", true};
  return {};
}

std::vector<std::string_view> split(std::string_view path, Style style) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end], style)) ++end;
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Folds "." and ".." segments; an absolute path cannot climb above its root.
std::string fold(std::string_view path, bool keep_trailing, Style style) {
  const Root root = root_of(path, style);
  std::vector<std::string_view> kept;
  for (auto segment : split(path.substr(root.length), style)) {
    if (segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!root.absolute) {
        kept.push_back(segment);
      }
      continue;
    }
    kept.push_back(segment);
  }
  std::string out = root.text;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += separator(style);
    out += kept[i];
  }
  if (kept.empty() && !root.absolute) out += '.';
  if (keep_trailing && is_separator(path.back(), style) && !is_separator(out.back(), style)) out += separator(style);
  return out;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_text(std::string_view a, std::string_view b, Style style) {
  if (style == Style::posix) return a == b;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

constexpr std::array<std::pair<std::string_view, BaseDirectory>, 23> NAMES{{
    {"audio", BaseDirectory::audio},
    {"cache", BaseDirectory::cache},
    {"config", BaseDirectory::config},
    {"data", BaseDirectory::data},
    {"localData", BaseDirectory::local_data},
    {"document", BaseDirectory::document},
    {"download", BaseDirectory::download},
    {"picture", BaseDirectory::picture},
    {"public", BaseDirectory::public_share},
    {"video", BaseDirectory::video},
    {"resource", BaseDirectory::resource},
    {"temp", BaseDirectory::temp},
    {"appConfig", BaseDirectory::app_config},
    {"appData", BaseDirectory::app_data},
    {"appLocalData", BaseDirectory::app_local_data},
    {"appCache", BaseDirectory::app_cache},
    {"appLog", BaseDirectory::app_log},
    {"desktop", BaseDirectory::desktop},
    {"executable", BaseDirectory::executable},
    {"font", BaseDirectory::font},
    {"home", BaseDirectory::home},
    {"runtime", BaseDirectory::runtime},
    {"template", BaseDirectory::template_dir},
}};

}  // namespace

bool is_absolute(std::string_view path, Style style) { return root_of(path, style).absolute; }
bool is_fully_qualified(std::string_view path, Style style) { return root_of(path, style).qualified; }
bool has_root(std::string_view path, Style style) { return root_of(path, style).length > 0; }

std::string normalize(std::string_view path, Style style) {
  if (path.empty()) return ".";
  return fold(path, true, style);
}

std::string join(const std::vector<std::string>& segments, Style style) {
  std::string joined;
  for (const auto& segment : segments) {
    if (segment.empty()) continue;
    if (!joined.empty()) joined += separator(style);
    joined += segment;
  }
  if (joined.empty()) return "";
  return normalize(joined, style);
}

std::string resolve(const std::vector<std::string>& segments, std::string_view base, Style style) {
  std::string combined;
  // Last to first: an absolute segment ends the walk. (No ranges here: clang 14, which the
  // fuzz and lint builds use, cannot read libstdc++ 12's.)
  for (std::size_t i = segments.size(); i-- > 0;) {
    const std::string& segment = segments[i];
    if (segment.empty()) continue;
    combined = combined.empty() ? segment : segment + separator(style) + combined;
    if (is_absolute(segment, style)) break;
  }
  if (!is_absolute(combined, style)) {
    // A drive-relative path (C:x) keeps its drive; the base gives only the folders.
    const Root root = root_of(combined, style);
    std::string_view rest = std::string_view(combined).substr(root.length);
    combined = rest.empty() ? std::string(base) : std::string(base) + separator(style) + std::string(rest);
  }
  return fold(combined, false, style);
}

std::string dirname(std::string_view path, Style style) {
  if (path.empty()) return ".";
  const Root root = root_of(path, style);
  std::string_view rest = path.substr(root.length);
  while (!rest.empty() && is_separator(rest.back(), style)) rest.remove_suffix(1);
  std::size_t cut = rest.size();
  while (cut > 0 && !is_separator(rest[cut - 1], style)) --cut;
  const std::string written_root(path.substr(0, root.length));
  if (cut == 0) return root.length > 0 ? written_root : ".";
  rest = rest.substr(0, cut);
  while (!rest.empty() && is_separator(rest.back(), style)) rest.remove_suffix(1);
  if (rest.empty()) return root.length > 0 ? written_root : std::string(1, separator(style));
  return written_root + std::string(rest);
}

std::string basename(std::string_view path, std::optional<std::string_view> ext, Style style) {
  path = path.substr(root_of(path, style).length);
  while (!path.empty() && is_separator(path.back(), style)) path.remove_suffix(1);
  std::size_t start = path.size();
  while (start > 0 && !is_separator(path[start - 1], style)) --start;
  std::string_view name = path.substr(start);
  if (ext && !ext->empty()) {
    std::string suffix(*ext);
    if (suffix.front() != '.') suffix.insert(suffix.begin(), '.');
    if (name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string extname(std::string_view path, Style style) {
  std::string name = basename(path, std::nullopt, style);
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  return name.substr(dot + 1);
}

std::optional<BaseDirectory> base_directory_from_name(std::string_view name) {
  for (const auto& [n, dir] : NAMES) {
    if (n == name) return dir;
  }
  return std::nullopt;
}

std::optional<BaseDirectory> base_directory_from_number(long long number) {
  if (number < static_cast<long long>(BaseDirectory::audio) ||
      number > static_cast<long long>(BaseDirectory::template_dir)) {
    return std::nullopt;
  }
  return static_cast<BaseDirectory>(number);
}

std::string_view base_directory_name(BaseDirectory dir) {
  for (const auto& [n, d] : NAMES) {
    if (d == dir) return n;
  }
  return "";
}

bool is_inside(std::string_view path, std::string_view folder, Style style) {
  if (!is_absolute(path, style) || !is_absolute(folder, style)) return false;
  const std::size_t folder_root = root_of(folder, style).length;
  while (folder.size() > folder_root && is_separator(folder.back(), style)) folder.remove_suffix(1);
  if (path.size() < folder.size() || !same_text(path.substr(0, folder.size()), folder, style)) return false;
  if (path.size() == folder.size() || folder.size() == folder_root) return true;
  return is_separator(path[folder.size()], style);
}

bool is_network_path(std::string_view path) {
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  return path.size() >= 2 && sep(path[0]) && sep(path[1]);
}

std::string network_path_refused(std::string_view path) { return "network paths are not taken: " + std::string(path); }

}  // namespace velnor::shell::builtin::paths
