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

// True for a page of the service's own origin (the frontend location's scheme, host and port).
// A page elsewhere that merely names the service in its address is not one: the override asks
// the host to start a sign-in, which only the service may.
bool is_service_page(const url::Url& page);

// Queues the evaluation in the view's current top-level document; its outcome is not awaited.
void inject_signin_override(shell::WebView& view);

}  // namespace velnor::signin
