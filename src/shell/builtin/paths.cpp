#include "shell/builtin/paths.hpp"

#include <array>
#include <utility>

namespace velnor::shell::builtin::paths {

namespace {

std::vector<std::string_view> split(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Folds "." and ".." segments; an absolute path cannot climb above its root.
std::string fold(std::string_view path, bool keep_trailing) {
  bool absolute = is_absolute(path);
  std::vector<std::string_view> kept;
  for (auto segment : split(path)) {
    if (segment == ".") continue;
    if (segment == "..") {
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(segment);
      }
      continue;
    }
    kept.push_back(segment);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) out += '/';
    out += kept[i];
  }
  if (out.empty()) out = absolute ? "/" : ".";
  if (keep_trailing && path.back() == '/' && out.back() != '/') out += '/';
  return out;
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

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  return fold(path, true);
}

std::string join(const std::vector<std::string>& segments) {
  std::string joined;
  for (const auto& segment : segments) {
    if (segment.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += segment;
  }
  if (joined.empty()) return "";
  return normalize(joined);
}

std::string resolve(const std::vector<std::string>& segments, std::string_view base) {
  std::string combined;
  // Last to first: an absolute segment ends the walk. (No ranges here: clang 14, which the
  // fuzz and lint builds use, cannot read libstdc++ 12's.)
  for (std::size_t i = segments.size(); i-- > 0;) {
    const std::string& segment = segments[i];
    if (segment.empty()) continue;
    combined = combined.empty() ? segment : segment + "/" + combined;
    if (is_absolute(segment)) break;
  }
  if (!is_absolute(combined)) {
    combined = combined.empty() ? std::string(base) : std::string(base) + "/" + combined;
  }
  return fold(combined, false);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  bool absolute = is_absolute(path);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  path = path.substr(0, slash);
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return absolute ? "/" : ".";
  return std::string(path);
}

std::string basename(std::string_view path, std::optional<std::string_view> ext) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (ext && !ext->empty()) {
    std::string suffix(*ext);
    if (suffix.front() != '.') suffix.insert(suffix.begin(), '.');
    if (name.size() > suffix.size() && name.ends_with(suffix)) name.remove_suffix(suffix.size());
  }
  return std::string(name);
}

std::string extname(std::string_view path) {
  std::string name = basename(path);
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

bool is_inside(std::string_view path, std::string_view folder) {
  auto trim = [](std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
  };
  path = trim(path);
  folder = trim(folder);
  if (!is_absolute(path) || !is_absolute(folder)) return false;
  if (path.substr(0, folder.size()) != folder) return false;
  return path.size() == folder.size() || folder == "/" || path[folder.size()] == '/';
}

}  // namespace velnor::shell::builtin::paths
