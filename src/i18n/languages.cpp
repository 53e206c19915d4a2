/*
 * Turns locale names into language tags and back, and matches wanted languages with available
 * ones. `tag_of_locale` does the parsing for both functions that read the environment's settings,
 * and `serves` is the one matching rule beneath `messages_language`, `best_available` and
 * `negotiate`. The parsing helpers and the two choosing functions hand out views into their input,
 * so the caller's strings must outlive those results. Input that does not parse is dropped rather
 * than reported.
 */
#include "i18n/languages.hpp"

#include <algorithm>
#include <cctype>

namespace velnor::i18n {

namespace {

// False for an empty text, so callers need no check of their own. The cast matters because the
// <cctype> functions are undefined for negative values, which a plain char may hold.
bool all_of(std::string_view text, int (*is)(int)) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && lower(a) == lower(b); }

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Gives at least one part, even for an empty text, so callers may use front() unchecked.
// Neighbouring separators give empty parts: "es::en" has three.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(separator, at);
    parts.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return parts;
    at = next + 1;
  }
}

// A region: two letters (a country) or three digits (an area, as "419").
bool is_region(std::string_view subtag) {
  return (subtag.size() == 2 && all_of(subtag, std::isalpha)) || (subtag.size() == 3 && all_of(subtag, std::isdigit));
}

// The script or variant a locale's modifier stands for, as a tag's subtag; the rest (a currency,
// a collation) is no part of the language.
std::string_view subtag_of_modifier(std::string_view modifier) {
  if (modifier == "latin") return "Latn";
  if (modifier == "cyrillic") return "Cyrl";
  if (modifier == "devanagari") return "Deva";
  if (modifier == "valencia") return "valencia";
  return {};
}

// A language range of Accept-Language: "*", or subtags of 1 to 8 letters and digits (the first
// letters only) joined by "-".
bool is_language_range(std::string_view range) {
  if (range == "*") return true;
  const auto parts = split(range, '-');
  if (!all_of(parts.front(), std::isalpha) || parts.front().size() > 8) return false;
  return std::all_of(parts.begin() + 1, parts.end(),
                     [](std::string_view p) { return all_of(p, std::isalnum) && p.size() <= 8; });
}

// A quality value in thousandths: "0" to "1" with at most three decimals. None if malformed.
std::optional<int> quality(std::string_view value) {
  // Five characters are the longest valid form, as in "0.125".
  if (value.empty() || value.size() > 5 || (value[0] != '0' && value[0] != '1')) return std::nullopt;
  int thousandths = value[0] == '1' ? 1000 : 0;
  if (value.size() == 1) return thousandths;
  if (value[1] != '.') return std::nullopt;
  // Each decimal weighs a tenth of the one before: "0.85" gives 800 + 50 = 850. A form such as
  // "1.5" adds up to 1500 and is turned down after the loop.
  int scale = 100;
  for (char c : value.substr(2)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    thousandths += (c - '0') * scale;
    scale /= 10;
  }
  if (thousandths > 1000) return std::nullopt;
  return thousandths;
}

struct Wish {
  std::string_view range;
  int quality;  // thousandths
};

// Flattens all header values into one list in the order sent, which `negotiate` relies on to
// settle equal qualities. An entry without a q weighs 1000; one with a malformed q is dropped
// whole.
std::vector<Wish> wishes_of(std::span<const std::string_view> values) {
  std::vector<Wish> wishes;
  for (std::string_view value : values) {
    for (std::string_view entry : split(value, ',')) {
      const auto params = split(entry, ';');
      const std::string_view range = trim(params.front());
      if (!is_language_range(range)) continue;
      std::optional<int> q = 1000;
      for (auto param = params.begin() + 1; param != params.end() && q; ++param) {
        const std::string_view p = trim(*param);
        if (p.size() >= 2 && (p[0] == 'q' || p[0] == 'Q') && p[1] == '=') q = quality(p.substr(2));
      }
      if (q) wishes.push_back({range, *q});
    }
  }
  return wishes;
}

}  // namespace

std::string tag_of_locale(std::string_view name) {
  std::string_view modifier;
  // The modifier comes last in a locale name, so it is cut off before the codeset:
  // "sr_RS.UTF-8@latin" leaves "latin" and then "sr_RS".
  if (const auto at = name.find('@'); at != std::string_view::npos) {
    modifier = name.substr(at + 1);
    name = name.substr(0, at);
  }
  name = name.substr(0, name.find('.'));
  const auto underscore = name.find('_');
  const std::string_view language = name.substr(0, underscore);
  const std::string_view territory =
      underscore == std::string_view::npos ? std::string_view{} : name.substr(underscore + 1);
  // "C" and "POSIX" are no language, and neither is anything that is not a language code.
  if (!all_of(language, std::islower) || language.size() < 2 || language.size() > 3) return {};
  if (!territory.empty() && !is_region(territory)) return {};

  std::string tag(language);
  const std::string_view subtag = subtag_of_modifier(modifier);
  // The four-letter subtags are scripts, which a tag puts before the region; a variant goes after
  // it, so "ca_ES@valencia" gives "ca-ES-valencia".
  const bool script = subtag.size() == 4;
  if (script) tag.append("-").append(subtag);
  if (!territory.empty()) tag.append("-").append(upper(territory));
  if (!subtag.empty() && !script) tag.append("-").append(subtag);
  return tag;
}

std::vector<std::string> tags_of_locale(const LocaleSettings& settings) {
  std::string_view locale = settings.lc_all;
  if (locale.empty()) locale = settings.lc_messages;
  if (locale.empty()) locale = settings.lang;
  // gettext passes LANGUAGE over in the "C" locale, whose texts are the program's own.
  const bool c_locale = locale.empty() || locale == "C" || locale == "POSIX";
  // A LANGUAGE that counts replaces the locale here, whereas `messages_language` adds the locale
  // to the end of the list.
  const auto names =
      !c_locale && !settings.language.empty() ? split(settings.language, ':') : std::vector<std::string_view>{locale};
  std::vector<std::string> tags;
  for (std::string_view name : names) {
    std::string tag = tag_of_locale(name);
    // Different names can give the same tag, as "es_ES.UTF-8" and "es_ES" do; the first keeps its
    // place.
    if (!tag.empty() && std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  if (tags.empty()) tags.emplace_back("en-US");
  return tags;
}

// With LANGUAGE "es_MX:fr", the locale "es_ES.UTF-8" and `chosen` "es", the result is
// "es_MX:es_ES": "fr" is dropped because "es" does not serve it.
std::string messages_language(const LocaleSettings& settings, std::string_view chosen) {
  std::string_view locale = settings.lc_all;
  if (locale.empty()) locale = settings.lc_messages;
  if (locale.empty()) locale = settings.lang;
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::vector<std::string_view> names;
  if (!settings.language.empty()) names = split(settings.language, ':');
  names.push_back(locale);
  std::vector<std::string> kept;
  for (std::string_view name : names) {
    const std::string tag = tag_of_locale(name);
    if (tag.empty() || !serves(chosen, tag)) continue;
    // The name without its codeset, as LANGUAGE names languages: "es_MX", "sr_RS@latin".
    const auto modifier = name.find('@');
    // npos is the largest value, so the minimum also works when the codeset, the modifier or both
    // are absent.
    std::string entry(name.substr(0, std::min(name.find('.'), modifier)));
    if (modifier != std::string_view::npos) entry.append(name.substr(modifier));
    if (std::find(kept.begin(), kept.end(), entry) == kept.end()) kept.push_back(std::move(entry));
  }
  // None of the user's names fits, for example when they read only French and the program speaks
  // "en": the result is then "en".
  if (kept.empty()) return locale_name_of_tag(chosen);
  std::string list = kept.front();
  for (auto entry = kept.begin() + 1; entry != kept.end(); ++entry) list.append(":").append(*entry);
  return list;
}

std::string locale_name_of_tag(std::string_view tag) {
  const auto parts = split(tag, '-');
  std::string name = lower(parts.front());
  // The first region ends the name and the subtags before it are skipped: "sr-Latn-RS" gives
  // "sr_RS".
  for (auto part = parts.begin() + 1; part != parts.end(); ++part) {
    if (is_region(*part)) return name.append("_").append(upper(*part));
  }
  return name;
}

bool serves(std::string_view available, std::string_view wanted) {
  if (available.empty()) return false;
  if (wanted.size() == available.size()) return iequals(wanted, available);
  // The '-' check keeps the match on a subtag boundary, so "es" does not serve "est".
  return wanted.size() > available.size() && wanted[available.size()] == '-' &&
         iequals(wanted.substr(0, available.size()), available);
}

std::optional<std::string_view> best_available(std::span<const std::string> wanted,
                                               std::span<const std::string_view> available) {
  // The order of `wanted` outweighs closeness: for "es-MX" then "en-US", an available "es" wins
  // over an exact "en-US".
  for (const std::string& tag : wanted) {
    // The closest of them: "pt-BR" before "pt" for a reader of "pt-BR".
    std::optional<std::string_view> found;
    for (std::string_view a : available) {
      // The strict comparison keeps the earlier of two equally long matches. The view returned is
      // the element of `available` itself, which lets a caller find it again by its data pointer.
      if (serves(a, tag) && (!found || a.size() > found->size())) found = a;
    }
    if (found) return found;
  }
  return std::nullopt;
}

std::string_view negotiate(std::span<const std::string_view> accept_language,
                           std::span<const std::string_view> available) {
  if (available.empty()) return {};
  const std::vector<Wish> wishes = wishes_of(accept_language);
  // Refused: named with q=0 itself, or under a refused range ("es;q=0" refuses "es-ES"), or
  // everything under "*;q=0" that no range names.
  auto refused = [&](std::string_view language) {
    bool named = false;
    bool all_refused = false;
    for (const Wish& w : wishes) {
      if (w.range == "*") {
        all_refused = all_refused || w.quality == 0;
        continue;
      }
      // The range takes the place of the available language, so "es" covers "es-ES" but "es-ES"
      // does not cover "es". One covering range with q=0 refuses the language whatever the other
      // ranges say.
      if (serves(w.range, language)) {
        if (w.quality == 0) return true;
        named = true;
      }
    }
    return all_refused && !named;
  };
  std::optional<std::string_view> chosen;
  // Starting from 0 also passes over the wishes with q=0, which only refuse.
  int best = 0;
  for (const Wish& w : wishes) {
    if (w.quality <= best) continue;  // an equal one later in the list is wanted less
    std::optional<std::string_view> match;
    if (w.range == "*") {
      const auto it = std::find_if(available.begin(), available.end(), [&](std::string_view a) { return !refused(a); });
      if (it != available.end()) match = *it;
    } else {
      for (std::string_view a : available) {
        // Either side may be the more specific: "es" is offered for the range "es-MX", and "es-ES"
        // for the range "es".
        if ((serves(a, w.range) || serves(w.range, a)) && !refused(a)) {
          match = a;
          break;
        }
      }
    }
    // Only a match raises `best`, so a language the program lacks blocks nothing: "fr, es;q=0.5"
    // still gives "es" where there is no French.
    if (match) {
      chosen = match;
      best = w.quality;
    }
  }
  if (chosen) return *chosen;
  const auto it = std::find_if(available.begin(), available.end(), [&](std::string_view a) { return !refused(a); });
  // `available` is not empty here, so there is an answer even when every language is refused.
  return it != available.end() ? *it : available.front();
}

}  // namespace velnor::i18n
