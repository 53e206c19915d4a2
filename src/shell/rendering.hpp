// How the web engine draws is partly chosen from the process environment, which the engine reads
// once, as it starts. The backend decides it here, first thing in main.
#pragma once

namespace velnor::shell {

// Call before any thread starts: the environment can be changed safely only while the process
// has one thread. A choice the user made in the environment is kept.
void choose_rendering();

}  // namespace velnor::shell
