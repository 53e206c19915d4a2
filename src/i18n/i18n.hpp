// The program's texts in the user's language. A text a person reads is written in English at the
// call, `tr("Sign-in is not available")`, where xgettext finds it for the catalogues in po/; the
// language is chosen once, at start, from the user's settings, and a language without a
// catalogue reads English. Console lines are the system's log and stay English.
//
// Linux: gettext, by its own rules (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), from the catalogues in
// the folder `locale` beside the program (a build tree), else `../share/locale` from the
// program's folder (an install under any prefix), else the configured prefix's share/locale.
// Windows: the catalogues compiled into the program, for the user's preferred UI languages.
#pragma once
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::i18n {

// Chooses the language. Called once, first thing, while the program has one thread. On Linux
// `catalogues` names the folder of compiled catalogues instead of the lookup above, and the
// process's LANGUAGE is set to the language chosen (languages.hpp, `messages_language`), so that
// the words GTK and WebKit put in the program's windows (a file chooser's, a context menu's)
// speak it too: a language without a catalogue of the program's reads English throughout.
void init(const std::filesystem::path& catalogues = {});

// The LANGUAGE the program was started with (nothing where it was not set), which `init` may
// have replaced for the process: what the programs it starts for the user (the browser) are given
// back. Nothing on Windows, which has no such setting.
const std::optional<std::string>& started_with_language();

// `msgid` in the user's language; `msgid` itself where no catalogue translates it. The text
// lives as long as the program.
const char* tr(const char* msgid);

// `text` with each "%s" replaced by the next of `values` and each "%N$s" by the N-th (from 1),
// "%%" by "%": the directives gettext's checks know (c-format), so a translation may reorder
// them. A directive without a value is left as it stands.
std::string format(std::string_view text, std::initializer_list<std::string_view> values);

// The language of the texts `tr` gives, as a tag: "es", "en"; "en" where no catalogue serves
// the user.
const std::string& ui_language();

// The languages the user reads, as tags (BCP 47) for web content and spelling, most wanted
// first; never empty ("en-US" when the settings name none).
const std::vector<std::string>& user_languages();

}  // namespace velnor::i18n
