// Fuzzes the command bridge: any payload, JSON or not, from callers of every kind. The bridge runs
// with the real catalogue and grant, the real shell, notification and opener services on a desktop
// that only records what it is asked, and a recording stand-in for every other catalogued command.
// What must hold for every input:
// - the bridge answers (it never throws) with a clean refusal or a value that serialises as JSON;
// - a caller other than an own-origin page in the window `main` gets a refusal and nothing runs;
// - nothing runs that the table does not grant;
// - only http, https, mailto and tel addresses reach the desktop, and only absolute paths;
// - a payload past the size or nesting limit is refused as such and nothing runs; one within
//   them is never refused for its size or depth. The size limit is lowered to a few KiB, which
//   the fuzzer's inputs reach and cross (a real one of 16 MiB they never would), while most
//   inputs stay below it and go on to the parser and the commands.
//
// Input: the first byte picks the caller from a table; 0xff instead takes the caller's address
// from the following bytes up to a newline (in the window `main`). The rest is the payload.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/app_config.hpp"
#include "config/command_catalogue.hpp"
#include "config/permissions.hpp"
#include "navigation/allow_list.hpp"
#include "services/services.hpp"
#include "shell/bridge.hpp"
#include "url/url.hpp"

namespace {

using namespace velnor;
using shell::Json;

[[noreturn]] void broken(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

class NoLoop final : public shell::detail::AppCore {
 public:
  bool post(std::function<void()>) override { return false; }
  shell::WebView* webview(std::string_view) override { return nullptr; }
};

class RecordingDesktop final : public desktop::Desktop {
 public:
  Expected<void> open_uri(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }
  Expected<void> notify(const desktop::DesktopNotification&) override {
    ++notified;
    return {};
  }
  Expected<void> reveal_paths(const std::vector<std::string>& paths) override {
    revealed.insert(revealed.end(), paths.begin(), paths.end());
    return {};
  }
  void clear() {
    opened.clear();
    revealed.clear();
    notified = 0;
  }
  std::vector<std::string> opened;
  std::vector<std::string> revealed;
  int notified = 0;
};

struct Callers {
  std::string_view page;
  std::string_view window;
};

// Own origin in `main`, then the ways a caller can be close to that and still not it.
constexpr Callers CALLERS[] = {
    {"https://velnor.app/app", "main"},
    {"https://velnor.app/", "other"},
    {"https://velnor.app/", ""},
    {"https://velnor.app/", "Main"},
    {"https://velnor.app/", "main*"},
    {"https://sub.velnor.app/", "main"},
    {"http://velnor.app/", "main"},
    {"https://velnor.app:8443/", "main"},
    {"https://accounts.google.com/o", "main"},
    {"https://velnor.app.evil.example/", "main"},
    {"http://localhost:19543/auth/callback", "main"},
    {"file:///home/user/velnor.app", "main"},
    {"about:blank", "main"},
    {"data:text/html,velnor.app", "main"},
    {"blob:https://velnor.app/0b5e", "main"},
};

// A quarter of the largest input scripts/fuzz.sh lets the fuzzer make.
constexpr shell::CallLimits LIMITS{.max_bytes = 4096, .max_depth = shell::CallLimits{}.max_depth};

struct World {
  config::PermissionTable table = config::resolve_grant();
  std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
  std::vector<std::string> ran;  // stand-in commands that ran
  std::unique_ptr<shell::Bridge> bridge;

  World() {
    std::vector<shell::HostService> services{services::shell_service(desktop), services::notification_service(desktop),
                                             services::opener_service(true, desktop)};
    for (const auto& area : config::command_catalogue()) {
      if (area.name == "shell" || area.name == "notification" || area.name == "opener") continue;
      shell::HostService stand_in{std::string(area.name), "", {}};
      for (const auto& row : area.commands) {
        const std::string_view command = row.name;
        const std::string id = config::command_id(area.name, command);
        stand_in.commands[std::string(command)] = [this, id](const shell::Invocation& call) -> shell::CommandResult {
          ran.push_back(id);
          // Reads an argument the way handlers do, so a wrong type throws inside a handler.
          if (call.args.contains("w")) return Json{{"w", call.args.value("w", 0)}};
          return call.args;
        };
      }
      services.push_back(std::move(stand_in));
    }
    bridge = std::make_unique<shell::Bridge>(table, config::APP_CONFIG.frontend_location, std::move(services),
                                             shell::AppHandle(std::make_shared<NoLoop>()), LIMITS);
  }
};

World& world() {
  static World w;
  return w;
}

bool is_own_main(const url::Url& page, std::string_view window) {
  return window == "main" && page.scheme() == "https" && page.hostname() == config::SERVICE_DOMAIN &&
         page.port().empty();
}

bool may_reach_desktop(std::string_view address) {
  for (std::string_view prefix : {"http://", "https://", "mailto:", "tel:"}) {
    if (address.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  World& w = world();
  w.desktop->clear();
  w.ran.clear();

  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string_view page_text;
  std::string_view window = "main";
  if (data[0] == 0xff) {
    const auto newline = rest.find('\n');
    if (newline == std::string_view::npos) return 0;
    page_text = rest.substr(0, newline);
    rest = rest.substr(newline + 1);
  } else {
    const auto& caller = CALLERS[data[0] % std::size(CALLERS)];
    page_text = caller.page;
    window = caller.window;
  }
  const auto page = url::Url::parse(page_text);
  if (!page) return 0;

  const shell::CommandResult result =
      w.bridge->handle(rest, shell::Caller{window, window, *page, false, /*top_frame=*/true}).settle();

  if (result) {
    const std::string reply = result->dump(-1, ' ', false, Json::error_handler_t::replace);
    if (Json::parse(reply, nullptr, false).is_discarded()) broken("reply is not JSON", reply);
  } else if (result.error().empty()) {
    broken("refusal without a reason", rest);
  }

  const bool too_large = rest.size() > LIMITS.max_bytes;
  const bool too_deep = !too_large && shell::json_nesting_depth(rest, LIMITS.max_depth) > LIMITS.max_depth;
  const std::string_view error = result ? std::string_view{} : std::string_view(result.error());
  if (too_large != (error.rfind("command call too large", 0) == 0)) broken("size limit not kept", rest);
  if (too_deep != (error.rfind("command call nested too deeply", 0) == 0)) broken("depth limit not kept", rest);

  const bool something_ran =
      !w.ran.empty() || !w.desktop->opened.empty() || !w.desktop->revealed.empty() || w.desktop->notified > 0;
  if ((too_large || too_deep) && something_ran) broken("a call past the limits ran", rest);
  if (!is_own_main(*page, window)) {
    if (result) broken("a caller outside the grant got an answer", page->href());
    if (something_ran) broken("a command ran for a caller outside the grant", page->href());
  }
  for (const auto& id : w.ran) {
    if (!w.table.allowed_commands.contains(id)) broken("a command ran that is not granted", id);
  }
  for (const auto& address : w.desktop->opened) {
    if (!may_reach_desktop(address)) broken("handed to the desktop", address);
  }
  for (const auto& path : w.desktop->revealed) {
    if (path.empty() || path.front() != '/') broken("revealed a relative path", path);
  }
  return 0;
}
