// The menu every test of the built-in areas builds first, as a page creates it: a File submenu
// holding an item with an accelerator, a check item, a separator and Quit.
#pragma once
#include <nlohmann/json.hpp>

namespace velnor::test {

// The arguments of menu.new for it.
inline nlohmann::json file_menu_args() {
  return {{"kind", "submenu"},
          {"options",
           {{"id", "file"},
            {"text", "&File"},
            {"items",
             {{{"id", "open"}, {"text", "Open"}, {"accelerator", "CmdOrCtrl+O"}},
              {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}},
              {{"item", "Separator"}},
              {{"item", "Quit"}}}}}}};
}

}  // namespace velnor::test
