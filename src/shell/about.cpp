#include "shell/about.hpp"

#include "console/console.hpp"
#include "i18n/i18n.hpp"

namespace velnor::shell {

// The configuration's words for the About window's comment, which the catalogues translate.
static_assert(config::APP_CONFIG.package.description == "Velnor - Mindmap task manager",
              "the About window's comment is marked for translation below as the configuration words it");

About about_program(const config::AppConfig& config, const std::shared_ptr<desktop::Desktop>& desktop) {
  const std::string name(config.identity.product_name);
  const std::string version(config.identity.version);
  const std::string website(config.frontend_location);
  About about{
      .title = i18n::format(i18n::tr("About %s"), {name}),
      .name = name,
      .version = version,
      .version_line = i18n::format(i18n::tr("Version %s"), {version}),
      .comments = i18n::tr("Velnor - Mindmap task manager"),
      .website = website,
      .copyright = i18n::tr("Copyright © 2026 Velnor"),
      .licence = i18n::tr("Velnor is proprietary software; all rights reserved. It is built with Boost (Boost "
                          "Software License 1.0) and nlohmann-json (MIT License)."),
      .open_website = {},
  };
  if (desktop) {
    about.open_website = [weak = std::weak_ptr<desktop::Desktop>(desktop), website] {
      auto shown = weak.lock();
      if (!shown) return;
      if (auto opened = shown->open_uri(website); !opened)
        console::warn("Could not open " + website + ": " + opened.error());
    };
  }
  return about;
}

}  // namespace velnor::shell
