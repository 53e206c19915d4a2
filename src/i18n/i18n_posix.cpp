// The user's language on Linux: gettext's own rules, from the environment, through the C
// library's gettext (the same catalogues every GNU program reads).
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "i18n/catalogue.hpp"
#include "i18n/catalogue_folder.hpp"
#include "i18n/i18n.hpp"
#include "i18n/languages.hpp"

#ifndef VELNOR_INSTALL_LOCALEDIR
#error "VELNOR_INSTALL_LOCALEDIR: the configured prefix's locale folder"
#endif

namespace velnor::i18n {

namespace {

struct Choice {
  std::string language = "en";
  std::vector<std::string> languages{"en-US"};
  std::optional<std::string> started_with;
};

Choice& choice() {
  static Choice chosen;
  return chosen;
}

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::filesystem::path program_file() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : path;
}

}  // namespace

void init(const std::filesystem::path& catalogues) {
  // The user's locale for every category, as GTK sets it too: messages, and the characters the
  // terminal takes.
  std::setlocale(LC_ALL, "");
  const std::filesystem::path folder =
      catalogues.empty() ? catalogue_folder(program_file(), VELNOR_INSTALL_LOCALEDIR) : catalogues;
  bindtextdomain(DOMAIN, folder.c_str());
  // The program's text is UTF-8 whatever the locale's character set.
  bind_textdomain_codeset(DOMAIN, "UTF-8");

  Choice& chosen = choice();
  // gettext answers the empty text with the header of the catalogue it found, if any.
  const std::string language = language_of_header(dgettext(DOMAIN, ""));
  chosen.language = language.empty() ? "en" : tag_of_locale(language);
  if (chosen.language.empty()) chosen.language = "en";
  const LocaleSettings settings{environment("LANGUAGE"), environment("LC_ALL"), environment("LC_MESSAGES"),
                                environment("LANG")};
  chosen.languages = tags_of_locale(settings);
  const char* started = std::getenv("LANGUAGE");
  chosen.started_with = started ? std::optional<std::string>(started) : std::nullopt;
  // gettext reads LANGUAGE at each lookup: from here on GTK's and WebKit's catalogues (in this
  // process and in the web processes it starts) give the program's language. The program's own
  // texts are unchanged: the one catalogue that served them still does.
  if (const std::string list = messages_language(settings, chosen.language); !list.empty())
    ::setenv("LANGUAGE", list.c_str(), 1);
}

const std::optional<std::string>& started_with_language() { return choice().started_with; }

const char* tr(const char* msgid) { return dgettext(DOMAIN, msgid); }

const std::string& ui_language() { return choice().language; }

const std::vector<std::string>& user_languages() { return choice().languages; }

}  // namespace velnor::i18n
