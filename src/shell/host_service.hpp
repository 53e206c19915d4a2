// A host service: a name, a page script, and a table of commands the page may ask for.
// Whether a page may call a command is the bridge's decision (permission table), not the
// service's; the service applies only its own scope to what it is asked.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_handle.hpp"
#include "base/expected.hpp"

namespace velnor::shell {

using Json = nlohmann::json;

// Who is calling, as the backend learned it from something the page cannot forge.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;  // never empty: a window's one web view bears its label
  const url::Url& page;  // address of the frame that sent the call
  // A sandboxed frame keeps its address but its origin is opaque: it is nobody's own origin.
  bool opaque_origin = false;
};

// Limits a grant attaches to a whole service (for example the opener's URL patterns).
struct ServiceScope {
  std::vector<std::string> allow;
};

struct Invocation {
  const Json& args;
  const Caller& caller;
  const ServiceScope& scope;
  AppHandle app;
};

using CommandResult = Expected<Json>;
using CommandHandler = std::function<CommandResult(const Invocation&)>;

struct HostService {
  std::string name;         // the command area, e.g. "opener"
  std::string page_script;  // runs in every page of every web view, before the page's own scripts
  std::map<std::string, CommandHandler, std::less<>> commands;
};

}  // namespace velnor::shell
