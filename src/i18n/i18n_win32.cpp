// The user's language on Windows: the preferred UI languages the user set (in order), served by
// the catalogues compiled into the program.
#include <windows.h>

#include "base/wide_text.hpp"
#include "i18n/compiled_catalogues.hpp"
#include "i18n/i18n.hpp"
#include "i18n/languages.hpp"

namespace velnor::i18n {

namespace {

// The defaults hold until `init` runs, and afterwards wherever Windows names no language or no
// catalogue serves the user.
struct Choice {
  const Catalogue* catalogue = nullptr;
  std::string language = "en";
  std::vector<std::string> languages{"en-US"};
};

Choice& choice() {
  static Choice chosen;
  return chosen;
}

// "es-ES", "en-US" ...: Windows names them as tags already.
std::vector<std::string> preferred_ui_languages() {
  ULONG count = 0;
  ULONG size = 0;
  // With a null buffer the call only measures: `size` receives the length needed, in characters,
  // closing nulls included.
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::wstring names(size, L'\0');
  if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) return {};
  std::vector<std::string> tags;
  // Each name ends with a null and an empty name ends the list: "es-ES", null, "en-US", null, null
  // gives two tags.
  for (std::size_t at = 0; at < names.size() && names[at] != L'\0';) {
    const std::size_t end = names.find(L'\0', at);
    tags.push_back(narrow(std::wstring_view(names).substr(at, end - at)));
    at = end + 1;
  }
  return tags;
}

}  // namespace

void init(const std::filesystem::path&) {
  Choice& chosen = choice();
  // An empty list leaves "en-US" in place, so `user_languages` is never empty. This has to come
  // before the catalogue is chosen from the list.
  if (auto tags = preferred_ui_languages(); !tags.empty()) chosen.languages = std::move(tags);
  chosen.catalogue = compiled_catalogue_for(chosen.languages);
  if (chosen.catalogue) {
    // A catalogue whose header names no usable language still serves the texts, while
    // `ui_language` stays "en".
    const std::string language = tag_of_locale(chosen.catalogue->language());
    if (!language.empty()) chosen.language = language;
  }
}

const char* tr(const char* msgid) {
  const Catalogue* catalogue = choice().catalogue;
  const char* text = catalogue ? catalogue->find(msgid) : nullptr;
  // The fallback is the caller's own pointer, so `msgid` must live as long as the result is used.
  return text ? text : msgid;
}

const std::string& ui_language() { return choice().language; }

const std::optional<std::string>& started_with_language() {
  static const std::optional<std::string> none;
  return none;
}

const std::vector<std::string>& user_languages() { return choice().languages; }

}  // namespace velnor::i18n
