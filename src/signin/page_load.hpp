// The sign-in override's shell side: which pages get the override script, and how it is put
// into a web view. Keeps no state: every matching load notification injects afresh, and the
// script itself makes sure it is installed once per document.
#pragma once
#include <string>
#include <string_view>

#include "shell/webview.hpp"

namespace velnor::embedded {
extern const std::string_view SIGNIN_OVERRIDE_SCRIPT;
}

namespace velnor::signin {

// The override script as built in, with its one insertion point for the port digits.
using embedded::SIGNIN_OVERRIDE_SCRIPT;
inline constexpr std::string_view PORT_PLACEHOLDER = "__AUTH_SERVER_PORT__";

// True when the serialised URL contains the service domain anywhere, byte for byte.
bool mentions_service_domain(std::string_view href);

// The script that is evaluated: the port placeholder replaced by the digits of AUTH_SERVER_PORT.
const std::string& rendered_signin_override();

// Queues the evaluation in the view's current top-level document; its outcome is not awaited.
void inject_signin_override(shell::WebView& view);

}  // namespace velnor::signin
