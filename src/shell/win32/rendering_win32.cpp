// WebView2 chooses how it draws by itself (through its own GPU process); nothing is set here.
#include "shell/rendering.hpp"

namespace velnor::shell {

void choose_rendering() {}

}  // namespace velnor::shell
