// Language tags: the user's languages as the system names them, turned into the tags web content
// speaks (BCP 47), and the choice of one language among those the program has.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::i18n {

// What the environment says of the user's languages, as gettext reads it: LANGUAGE, a list of
// locale names separated by colons, then the locale of messages, the first that is set of LC_ALL,
// LC_MESSAGES and LANG.
struct LocaleSettings {
  std::string_view language;
  std::string_view lc_all;
  std::string_view lc_messages;
  std::string_view lang;
};

// A locale name as a tag: "es_ES.UTF-8" gives "es-ES", "de_DE@euro" "de-DE", "sr_RS@latin"
// "sr-Latn-RS", "pt" "pt". Empty for "C" and "POSIX" (with any codeset), which name no
// language, and for anything that is not a locale name.
std::string tag_of_locale(std::string_view name);

// The user's languages as tags, most wanted first, each once. LANGUAGE counts unless the locale
// is "C" or "POSIX", as in gettext; "en-US" when nothing names a language.
std::vector<std::string> tags_of_locale(const LocaleSettings& settings);

// What gettext's LANGUAGE is to be once the program speaks `chosen` (the tag of its catalogue that
// serves the user, "en" where none does), so that the other catalogues of the process (GTK's,
// WebKit's) speak it too and no dialog is half in one language: the user's own names for it, in
// their order (LANGUAGE's, then the locale's, without the codeset: "es_MX:es"), else `chosen` as a
// locale name. Nothing in the "C" or "POSIX" locale, where gettext reads no catalogue.
std::string messages_language(const LocaleSettings& settings, std::string_view chosen);

// "es-ES" gives "es_ES", the form spelling dictionaries are named in; a script subtag is left out.
std::string locale_name_of_tag(std::string_view tag);

// Whether the language `available` serves a reader of `wanted`: the same tag, or `wanted` with
// subtags taken off its end ("es" serves "es-419" and "es-ES"). Letter case does not count.
bool serves(std::string_view available, std::string_view wanted);

// The first of `available` that serves the first of `wanted` it can; none when it serves none.
std::optional<std::string_view> best_available(std::span<const std::string> wanted,
                                               std::span<const std::string_view> available);

// The language of `available` that an HTTP client's Accept-Language (each value it sent, in
// order) asks for: the one it wants most (quality, then order; "*" stands for the first of
// `available`). A language it refuses (q=0) is never chosen; when it asks for none of them, the
// first of `available` it does not refuse, else the first. Malformed entries are passed over.
std::string_view negotiate(std::span<const std::string_view> accept_language,
                           std::span<const std::string_view> available);

}  // namespace velnor::i18n
