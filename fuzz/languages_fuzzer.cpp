// Fuzzes the language rules on what comes from outside: the Accept-Language a browser (or any
// local program) sends the callback server, and the locale settings of the environment. The
// input's lines are the header's values; read as LANGUAGE, LC_ALL, LC_MESSAGES and LANG, its first
// four are the settings. What must hold:
// - The callback page's language is "es" or "en", the same when asked again, and "es" when the
//   input names neither language (no "en" and no "es" in it, in any case): only a range of English,
//   or Spanish refused, chooses English.
// - The user's languages are never empty, each a tag of letters, digits and "-" (starting with
//   two or three lower-case letters), none twice; each turned into a locale name and back gives
//   the tag without its script.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/languages.hpp"
#include "signin/auth_exchange.hpp"

namespace {

[[noreturn]] void broken(const char* what, std::string_view input) {
  std::fprintf(stderr, "broken: %s (input %zu bytes)\n", what, input.size());
  std::abort();
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool names(std::string_view input, std::string_view language) {
  for (std::size_t i = 0; i + 1 < input.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(input[i])) == language[0] &&
        std::tolower(static_cast<unsigned char>(input[i + 1])) == language[1])
      return true;
  }
  return false;
}

bool is_tag(std::string_view tag) {
  std::size_t letters = 0;
  while (letters < tag.size() && std::islower(static_cast<unsigned char>(tag[letters]))) ++letters;
  if (letters < 2 || letters > 3) return false;
  return std::all_of(tag.begin(), tag.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> lines = lines_of(input);

  const std::string_view language = velnor::signin::callback_page_language(lines);
  if (language != "es" && language != "en") broken("a page in a language the program has no page in", input);
  if (velnor::signin::callback_page_language(lines) != language) broken("two answers to one header", input);
  if (language == "en" && !names(input, "en") && !names(input, "es"))
    broken("English for a browser that names neither language", input);

  auto field = [&](std::size_t i) { return i < lines.size() ? lines[i] : std::string_view{}; };
  const auto tags = velnor::i18n::tags_of_locale({field(0), field(1), field(2), field(3)});
  if (tags.empty()) broken("no language at all", input);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (!is_tag(tags[i])) broken("a language that is not a tag", input);
    if (std::find(tags.begin(), tags.begin() + static_cast<std::ptrdiff_t>(i), tags[i]) !=
        tags.begin() + static_cast<std::ptrdiff_t>(i))
      broken("a language twice", input);
    const std::string locale = velnor::i18n::locale_name_of_tag(tags[i]);
    const std::string back = velnor::i18n::tag_of_locale(locale);
    if (back.empty() || !velnor::i18n::serves(back.substr(0, back.find('-')), tags[i]))
      broken("a tag that does not come back from its locale name", input);
  }
  return 0;
}
