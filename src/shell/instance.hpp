// One running copy per user session. The first launch claims the application id in the session
// (the backend says how: a bus name, a named lock); a later one hands over to it (the first
// brings its window forward) and ends, before it has started anything of its own. The claim goes
// with the process, so a first copy that crashed or was killed leaves nothing behind to block the
// next launch.
#pragma once
#include <string>
#include <string_view>

namespace velnor::shell {

enum class InstanceRole {
  first,        // the id is ours: run, and come forward when a later launch asks
  handed_over,  // another copy holds the id and has been asked to come forward: end now
  alone,        // the session could not be asked: run, without the one-copy guarantee
};

struct InstanceClaim {
  InstanceRole role;
  std::string reason;  // the line that says why the claim could not be made (role alone)
};

InstanceClaim claim_instance(std::string_view app_id);

}  // namespace velnor::shell
