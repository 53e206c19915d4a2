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

// The override script as built in; it asks the host for each sign-in's return address.
using embedded::SIGNIN_OVERRIDE_SCRIPT;

// True when the serialised URL contains the service domain anywhere, byte for byte.
bool mentions_service_domain(std::string_view href);

// Queues the evaluation in the view's current top-level document; its outcome is not awaited.
void inject_signin_override(shell::WebView& view);

}  // namespace velnor::signin
