// Internal to the GTK backend: what the first copy does when a later launch hands over to it.
#pragma once
#include <functional>

namespace velnor::shell::gtk {

// Runs `callback` on the event loop each time a later launch asks this copy to come forward;
// nothing happens where this copy made no claim (no session bus).
void on_instance_activated(std::function<void()> callback);

}  // namespace velnor::shell::gtk
