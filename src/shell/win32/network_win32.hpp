// Internal to the Windows backend: the network list manager's word that the computer's
// connectivity changed, as the shell's "the network came back (or went)".
#pragma once
#include <windows.h>

#include <netlistmgr.h>
#include <ocidl.h>

#include <functional>

#include "shell/win32/webview2.hpp"

namespace velnor::shell::win32 {

// Whether a connectivity lets pages load: any traffic beyond none.
bool connectivity_available(NLM_CONNECTIVITY connectivity);

// The events' sink: each change of connectivity as `changed(available)`.
wv2::ComPtr<INetworkListManagerEvents> network_events(std::function<void(bool available)> changed);

// Watches the network from the loop's thread (a COM apartment) for as long as it lives; where the
// system has no network list manager, nothing is heard.
class NetworkWatch {
 public:
  explicit NetworkWatch(std::function<void(bool available)> changed);
  ~NetworkWatch();
  NetworkWatch(const NetworkWatch&) = delete;
  NetworkWatch& operator=(const NetworkWatch&) = delete;

 private:
  wv2::ComPtr<IConnectionPoint> point_;
  DWORD cookie_ = 0;
};

}  // namespace velnor::shell::win32
