// The desktop sign-in bridge: the loopback auth callback server, the token hand-off into the
// window `main`, and the page-load hook that injects the sign-in override.
#pragma once
#include <cstdint>
#include <string>

#include "shell/app_handle.hpp"
#include "base/channel.hpp"
#include "shell/webview.hpp"

namespace velnor::signin {

inline constexpr std::uint16_t AUTH_SERVER_PORT = 19543;

// Serves 127.0.0.1:AUTH_SERVER_PORT on the calling thread; returns only when it gives up.
void run_auth_server(Sender<std::string> sender);

// Loads the service URL plus each received fragment into the window `main`, until the channel
// closes.
void run_token_handoff(Receiver<std::string> receiver, const shell::AppHandle& app);

// The page-load hook: injects the sign-in override into pages whose URL names the service domain.
void handle_page_load(shell::WebView& view, const shell::PageLoadEvent& event);

}  // namespace velnor::signin
