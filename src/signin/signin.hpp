// The desktop sign-in bridge: the loopback auth callback server, the token hand-off into the
// window `main`, and the page-load hook that injects the sign-in override.
#pragma once
#include <cstdint>
#include <string>

#include "base/channel.hpp"
#include "shell/app_handle.hpp"
#include "shell/webview.hpp"
#include "signin/pending_signin.hpp"

namespace velnor::signin {

inline constexpr std::uint16_t AUTH_SERVER_PORT = 19543;

// Serves AUTH_SERVER_PORT on every loopback address on the calling thread, taking completions
// for the process's pending sign-in; returns only when it gives up. Says whether a sign-in can
// come back (see browser_hand_off.hpp).
void run_auth_server(Sender<std::string> sender);
// The same, asking `gate` instead (the benchmark host, which has no sign-in button).
void run_auth_server(Sender<std::string> sender, CompletionGate& gate);

// Loads the service URL plus each received fragment into the window `main`, until the channel
// closes.
void run_token_handoff(Receiver<std::string> receiver, const shell::AppHandle& app);

// The page-load hook: injects the sign-in override into pages whose URL names the service domain.
void handle_page_load(shell::WebView& view, const shell::PageLoadEvent& event);

}  // namespace velnor::signin
