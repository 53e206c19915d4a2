// The program's About window, the same whether the window's key or a menu's About item asks for it:
// the program's name and version, what it is, the service's address, its copyright and licence, in
// the user's language. Each backend shows it in its platform's own About dialog.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "config/app_config.hpp"
#include "desktop/desktop.hpp"

namespace velnor::shell {

struct About {
  std::string title;  // the window's: "About Velnor"
  std::string name;
  std::string version;
  std::string version_line;  // "Version 0.1.0", where the dialog does not say it by itself
  std::string comments;
  std::string website;  // the service's address
  std::string copyright;
  std::string licence;
  // Opens the website in the default browser, through the one desktop (nothing without one).
  std::function<void()> open_website;
};

About about_program(const config::AppConfig& config, const std::shared_ptr<desktop::Desktop>& desktop);

}  // namespace velnor::shell
