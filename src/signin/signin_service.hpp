// The host's side of the sign-in override: the command `signin.begin`, with which the service's
// own top page in the window `main` starts a sign-in and learns the return address to give the
// provider. The grant admits only pages of the service's origin in `main`; the command itself
// admits only the top document, since a frame of the service's origin inside the page could be
// made to show anything.
#pragma once
#include "shell/host_service.hpp"

namespace velnor::signin {

shell::HostService signin_service();

}  // namespace velnor::signin
