// Refuses before it reads: the check runs on the caller the backend vouches for, and only then is
// the command looked up, so an unknown command and an ungranted one get the same answer.
#include "shell/bridge.hpp"

#include <algorithm>
#include <exception>

#include <nlohmann/json.hpp>

namespace velnor::shell {

Bridge::Bridge(const config::PermissionTable& table, std::string_view frontend_location,
               std::vector<HostService> services, AppHandle app, CallLimits limits)
    : check_(table, frontend_location), services_(std::move(services)), app_(std::move(app)), limits_(limits) {
  if (auto home = url::Url::parse(frontend_location)) own_origin_ = home->origin();
  for (const auto& service : services_) {
    if (!service.page_script.empty()) {
      page_script_ += service.page_script;
      if (page_script_.back() != '\n') page_script_ += '\n';
    }
    if (auto scope = table.service_scopes.find(service.name); scope != table.service_scopes.end())
      scopes_[service.name] = ServiceScope{scope->second};
  }
}

namespace {

// Inside a catch: what the page is told of the exception. A handler that trips over an argument
// of the wrong type must not take the event loop, or a worker, down.
std::string failure(const std::string& cmd) {
  try {
    throw;
  } catch (const std::exception& e) {
    return "command " + cmd + " failed: " + e.what();
  } catch (...) {
    return "command " + cmd + " failed";
  }
}

// The same guard for a command's work done later, on a worker and back on the loop.
OffLoop guarded(const std::string& cmd, OffLoop later) {
  return {[cmd, work = std::move(later.work)]() -> LoopStep {
    LoopStep step;
    try {
      step = work();
    } catch (...) {
      return [message = failure(cmd)]() -> CommandResult { return fail(message); };
    }
    return [cmd, step = std::move(step)]() -> CommandResult {
      try {
        return step();
      } catch (...) {
        return fail(failure(cmd));
      }
    };
  }};
}

}  // namespace

std::size_t json_nesting_depth(std::string_view text, std::size_t stop) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character cannot end the string
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > stop) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

Answer Bridge::handle(std::string_view payload, const Caller& caller) {
  if (payload.size() > limits_.max_bytes)
    return fail("command call too large: " + std::to_string(payload.size()) + " bytes, at most " +
                std::to_string(limits_.max_bytes));
  if (json_nesting_depth(payload, limits_.max_depth) > limits_.max_depth)
    return fail("command call nested too deeply: more than " + std::to_string(limits_.max_depth) +
                " levels of arrays and objects");
  const Json message = Json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) return fail("malformed command call: not JSON");
  if (!message.is_object()) return fail("malformed command call: not an object");
  auto cmd_it = message.find("cmd");
  if (cmd_it == message.end() || !cmd_it->is_string()) return fail("malformed command call: no command name");
  const std::string& cmd = cmd_it->get_ref<const std::string&>();

  static const Json NO_ARGS = Json::object();
  const Json* args = &NO_ARGS;
  if (auto args_it = message.find("args"); args_it != message.end()) {
    if (!args_it->is_object()) return fail("malformed command call: args must be an object");
    args = &*args_it;
  }

  // A frame of the service inside another site's top document would lend that site its grant.
  const bool inside_own_top = caller.top_frame || (!own_origin_.empty() && caller.top_origin == own_origin_);
  if (caller.opaque_origin || !inside_own_top || !check_.allows(cmd, caller.window_label, caller.page))
    return fail("command " + cmd + " not allowed");

  const auto dot = cmd.find('.');
  const std::string_view area = std::string_view(cmd).substr(0, dot);
  const std::string_view name = dot == std::string::npos ? std::string_view{} : std::string_view(cmd).substr(dot + 1);
  for (const auto& service : services_) {
    if (service.name != area) continue;
    auto handler = service.commands.find(name);
    if (handler == service.commands.end() || !handler->second) continue;
    auto scope = scopes_.find(service.name);
    const Invocation invocation{*args, caller, scope == scopes_.end() ? no_scope_ : scope->second, app_};
    try {
      Answer answer = handler->second(invocation);
      if (!answer.ready()) return guarded(cmd, std::move(answer.later()));
      return answer;
    } catch (...) {
      return fail(failure(cmd));
    }
  }
  return fail("command " + cmd + " is not available");
}

}  // namespace velnor::shell
