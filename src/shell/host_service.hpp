// A host service: a name, a page script, and a table of commands the page may ask for.
// Whether a page may call a command is the bridge's decision (permission table), not the
// service's; the service applies only its own scope to what it is asked.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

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
  // The origin of the web view's committed top document as the backend learned it, not from
  // the calling page ("null" for an opaque one, empty while not known): a frame of the service
  // is answered only inside a top document of the service's own.
  std::string_view top_origin{};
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

// What a command gives the bridge: its reply, or work to do off the loop first. The reply sits
// behind a pointer so that this header, which every area and the bridge include, needs only the
// JSON library's declarations.
class Answer {
 public:
  Answer(CommandResult result);
  Answer(Json value);
  Answer(Unexpected<std::string> error);
  Answer(OffLoop later);
  Answer(Answer&&) noexcept;
  Answer& operator=(Answer&&) noexcept;
  ~Answer();

  bool ready() const { return static_cast<bool>(result_); }
  CommandResult& result();
  OffLoop& later() { return later_; }

  // The reply, with any work done here on this thread: for callers that run no loop of their
  // own (tests, the fuzzer).
  CommandResult settle() &&;

 private:
  std::unique_ptr<CommandResult> result_;
  OffLoop later_;
};

using CommandHandler = std::function<Answer(const Invocation&)>;

struct HostService {
  std::string name;         // the command area, e.g. "opener"
  std::string page_script;  // runs in every page of every web view, before the page's own scripts
  std::map<std::string, CommandHandler, std::less<>> commands;
};

}  // namespace velnor::shell
