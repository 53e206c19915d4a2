// A host service: a name, a page script, and a table of commands the page may ask for.
// Whether a page may call a command is the bridge's decision (permission table), not the
// service's; the service applies only its own scope to what it is asked.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.hpp"
#include "shell/app_handle.hpp"

namespace velnor::shell {

using Json = nlohmann::json;

// Who is calling, as the backend learned it from something the page cannot forge.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;  // never empty: a window's one web view bears its label
  const url::Url& page;            // address of the frame that sent the call
  // A sandboxed frame keeps its address but its origin is opaque: it is nobody's own origin.
  bool opaque_origin = false;
  // Whether that frame is the web view's top document; a frame inside it is never, whatever
  // its address.
  bool top_frame = false;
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

// A command whose work would hold the event loop (decoding an image) answers later: `work` runs
// on a worker thread and touches only what it captured; it returns the step that runs back on
// the loop, where the commands' state lives, and gives the reply. Cheap calls are answered while
// the work runs.
using LoopStep = std::function<CommandResult()>;
struct OffLoop {
  std::function<LoopStep()> work;
};

// What a command gives the bridge: its reply, or work to do off the loop first.
class Answer {
 public:
  Answer(CommandResult result) : v_(std::in_place_index<0>, std::move(result)) {}
  Answer(Json value) : Answer(CommandResult(std::move(value))) {}
  Answer(Unexpected<std::string> error) : Answer(CommandResult(std::move(error))) {}
  Answer(OffLoop later) : v_(std::in_place_index<1>, std::move(later)) {}

  bool ready() const { return v_.index() == 0; }
  CommandResult& result() { return std::get<0>(v_); }
  OffLoop& later() { return std::get<1>(v_); }

  // The reply, with any work done here on this thread: for callers that run no loop of their
  // own (tests, the fuzzer).
  CommandResult settle() && { return ready() ? std::move(result()) : later().work()(); }

 private:
  std::variant<CommandResult, OffLoop> v_;
};

using CommandHandler = std::function<Answer(const Invocation&)>;

struct HostService {
  std::string name;         // the command area, e.g. "opener"
  std::string page_script;  // runs in every page of every web view, before the page's own scripts
  std::map<std::string, CommandHandler, std::less<>> commands;
};

}  // namespace velnor::shell
