// The program's languages: the user's settings as tags, the choice of a catalogue, the compiled
// catalogues as msgfmt made them (and malformed ones refused), the texts' directives, and on
// Linux gettext itself reading the build's catalogues.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "i18n/catalogue.hpp"
#include "i18n/catalogue_folder.hpp"
#include "i18n/compiled_catalogues.hpp"
#include "i18n/i18n.hpp"
#include "i18n/languages.hpp"

namespace velnor::i18n {
namespace {

// Turns the user's locale settings into language tags, picks the catalogue that serves them and
// checks the texts it gives back. LocaleSettings goes through tags_of_locale to a list of tags in
// the user's order, best_available or compiled_catalogue_for matches that list against the
// languages there are, and Catalogue::find looks a text up in the bytes Catalogue::read accepted.
// The last test works on the process itself: init reads the environment and writes LANGUAGE back
// into it, so each round there must set its variables before calling init.
TEST(LanguageTags, AreMadeFromLocaleNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"es_ES.UTF-8", "es-ES"},
      {"de_DE@euro", "de-DE"},
      {"de_DE.ISO-8859-15@euro", "de-DE"},
      {"pt_BR", "pt-BR"},
      {"es", "es"},
      {"ast_ES.UTF-8", "ast-ES"},
      {"sr_RS@latin", "sr-Latn-RS"},
      {"uz_UZ.UTF-8@cyrillic", "uz-Cyrl-UZ"},
      {"ca_ES@valencia", "ca-ES-valencia"},
      {"es_419", "es-419"},
      {"en_us", "en-US"},
      {"C", ""},
      {"POSIX", ""},
      {"C.UTF-8", ""},
      {"C.utf8", ""},
      {"", ""},
      {"e", ""},
      {"english", ""},
      {"ES_es", ""},
      {"en_USA", ""},
      {"en-US", ""},
      {"../../etc", ""},
  };
  // An empty tag means the C locale or a name that was refused. The codeset is dropped, and a
  // modifier survives as a script between language and region (sr_RS@latin, sr-Latn-RS) or as a
  // variant at the end (ca_ES@valencia), while @euro leaves nothing. A lower-case region is
  // raised, but an upper-case language is refused.
  for (const auto& [name, tag] : cases) EXPECT_EQ(tag_of_locale(name), tag) << name;
}

TEST(LanguageTags, FollowGettextsOrderOfSettings) {
  struct Case {
    LocaleSettings settings;  // LANGUAGE, LC_ALL, LC_MESSAGES, LANG
    std::vector<std::string> tags;
  };
  // The first non-empty one of LC_ALL, LC_MESSAGES and LANG names the locale, and LANGUAGE then
  // replaces it unless that locale is C, POSIX or unset. Entries of LANGUAGE that give no tag are
  // skipped and repeats are dropped: "::xx_YYY:es" leaves es, "de:de:fr" leaves de, fr. When
  // nothing is left the answer is en-US, not the locale LANGUAGE replaced, as "C:POSIX" over es_ES
  // shows.
  const Case cases[] = {
      {{"", "", "", ""}, {"en-US"}},
      {{"", "", "", "C"}, {"en-US"}},
      {{"", "", "", "POSIX"}, {"en-US"}},
      {{"", "", "", "C.UTF-8"}, {"en-US"}},
      {{"", "", "", "es_ES.UTF-8"}, {"es-ES"}},
      {{"", "", "de_DE@euro", "es_ES.UTF-8"}, {"de-DE"}},
      {{"", "fr_FR.UTF-8", "de_DE", "es_ES.UTF-8"}, {"fr-FR"}},
      {{"es_MX:es:en", "", "", "en_US.UTF-8"}, {"es-MX", "es", "en"}},
      {{"de:de:fr", "", "", "en_US.UTF-8"}, {"de", "fr"}},
      // gettext reads no LANGUAGE in the "C" locale, but does in C.UTF-8.
      {{"es", "", "", "C"}, {"en-US"}},
      {{"es", "", "", ""}, {"en-US"}},
      {{"es", "", "", "C.UTF-8"}, {"es"}},
      {{"C:POSIX", "", "", "es_ES.UTF-8"}, {"en-US"}},
      {{"::xx_YYY:es", "", "", "de_DE.UTF-8"}, {"es"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tags_of_locale(c.settings), c.tags) << c.settings.language << " | " << c.settings.lc_all << " | "
                                                  << c.settings.lc_messages << " | " << c.settings.lang;
  }
}

TEST(LanguageTags, NameSpellingDictionariesAsLocales) {
  EXPECT_EQ(locale_name_of_tag("es-ES"), "es_ES");
  EXPECT_EQ(locale_name_of_tag("en-US"), "en_US");
  // The way back loses the script: sr_RS@latin became sr-Latn-RS above, but its locale name here
  // has no modifier.
  EXPECT_EQ(locale_name_of_tag("sr-Latn-RS"), "sr_RS");
  EXPECT_EQ(locale_name_of_tag("es-419"), "es_419");
  EXPECT_EQ(locale_name_of_tag("de"), "de");
}

// The LANGUAGE the process reads GTK's and WebKit's words by, once the program speaks a language.
TEST(LanguageTags, TheProcesssOtherCataloguesSpeakTheProgramsLanguage) {
  struct Case {
    LocaleSettings settings;
    const char* chosen;
    const char* list;
  } cases[] = {
      {{"", "", "", "es_ES.UTF-8"}, "es", "es_ES"},
      {{"", "", "", "de_DE.UTF-8"}, "en", "en"},     // no catalogue of ours: English throughout, not half German
      {{"", "", "", "en_GB.UTF-8"}, "en", "en_GB"},  // the user's own English
      {{"fr:es_MX:es", "", "", "fr_FR.UTF-8"}, "es", "es_MX:es"},
      {{"es_AR:es_AR:en", "", "", "es_AR.UTF-8"}, "es", "es_AR"},
      {{"", "sr_RS.UTF-8@latin", "de_DE.UTF-8", "de_DE.UTF-8"}, "sr-Latn", "sr_RS@latin"},
      {{"", "", "es_ES.UTF-8", "de_DE.UTF-8"}, "es", "es_ES"},
      {{"", "", "", "C.UTF-8"}, "en", "en"},
      {{"es", "", "", "C"}, "en", ""},  // gettext reads no catalogue in the C locale
      {{"", "", "", "POSIX"}, "en", ""},
      {{"", "", "", ""}, "en", ""},
  };
  // The list keeps, in order and once each, the user's own entries that the chosen language
  // covers: "fr:es_MX:es" with es gives "es_MX:es". The codeset goes but the modifier stays, since
  // sr_RS alone would not say Latin script. With no entry to keep, the chosen language itself is
  // the list; in the C locale the list is empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.settings.language) + " / " + std::string(c.settings.lang));
    EXPECT_EQ(messages_language(c.settings, c.chosen), c.list);
  }
}

TEST(LanguageTags, TheClosestCatalogueServesTheFirstLanguageItCan) {
  const std::vector<std::string_view> available{"en", "es", "pt", "pt-BR"};
  // The user's order outranks the closeness of the match: en-GB before es gives en, although es is
  // there exactly. Within one tag the longer match wins, so pt-BR gets its own catalogue and pt-PT
  // falls back to pt. Finding none is nullopt, not a default, so the caller has to choose what to
  // speak then.
  auto best = [&](std::vector<std::string> wanted) { return best_available(wanted, available); };
  EXPECT_EQ(best({"es-ES"}), "es");
  EXPECT_EQ(best({"ES-mx"}), "es");
  EXPECT_EQ(best({"de-DE", "es"}), "es");
  EXPECT_EQ(best({"pt-BR"}), "pt-BR");
  EXPECT_EQ(best({"pt-PT"}), "pt");
  EXPECT_EQ(best({"en-GB", "es"}), "en");
  EXPECT_EQ(best({"de-DE"}), std::nullopt);
  EXPECT_EQ(best({"e"}), std::nullopt);
  EXPECT_EQ(best({"esperanto"}), std::nullopt) << "a tag is served by its whole subtags only";
}

TEST(Format, ReplacesTheDirectivesGettextChecks) {
  EXPECT_EQ(format("port %s taken", {"19543"}), "port 19543 taken");
  EXPECT_EQ(format("%s: unrecognized option '%s'", {"velnor", "--x"}), "velnor: unrecognized option '--x'");
  EXPECT_EQ(format("%2$s, %1$s", {"a", "b"}), "b, a");
  EXPECT_EQ(format("100%% of %s", {"it"}), "100% of it");
  EXPECT_EQ(format("%s and %s", {"one"}), "one and %s") << "a directive without a value stays";
  EXPECT_EQ(format("%3$s", {"a"}), "%3$s");
  // Numbered values count from 1, so %0$s names none and stays as written, as do %d, which is not
  // a string directive, and a lone % at the end.
  EXPECT_EQ(format("%0$s %d %", {"a"}), "%0$s %d %");
  EXPECT_EQ(format("%s", {"%s"}), "%s") << "a value is never read as a directive";
}

// What msgfmt compiled from po/, as the Windows program carries it.
const CompiledCatalogue& compiled(std::string_view language) {
  for (const auto& c : compiled_catalogues()) {
    if (c.language == language) return c;
  }
  // ADD_FAILURE does not leave the function, and a reference must still be returned. The empty
  // catalogue serves for that; reading it is then refused like the "empty" case further down.
  ADD_FAILURE() << "no compiled catalogue " << language;
  static const CompiledCatalogue none{};
  return none;
}

TEST(CompiledCatalogues, HoldEveryLanguageAndTranslate) {
  std::vector<std::string_view> languages;
  for (const auto& c : compiled_catalogues()) languages.push_back(c.language);
  EXPECT_NE(std::find(languages.begin(), languages.end(), "es"), languages.end());
  EXPECT_NE(std::find(languages.begin(), languages.end(), "en"), languages.end());

  auto spanish = Catalogue::read(compiled("es").bytes);
  ASSERT_TRUE(spanish) << spanish.error();
  EXPECT_EQ(spanish->language(), "es");
  EXPECT_STREQ(spanish->find("Open"), "Abrir");
  EXPECT_STREQ(spanish->find("Sign-in is not available"), "El inicio de sesión no está disponible");
  EXPECT_EQ(spanish->find("A text nobody marked"), nullptr);
  EXPECT_EQ(spanish->find("Ope"), nullptr);
  EXPECT_EQ(spanish->find("Open "), nullptr);
  // Every entry is found by the search (the table is in order).
  auto english = Catalogue::read(compiled("en").bytes);
  ASSERT_TRUE(english) << english.error();
  EXPECT_EQ(english->language(), "en");
  // msgfmt leaves untranslated entries out of what it compiles, so a text still waiting for its
  // Spanish translation would make this count smaller than the English one.
  EXPECT_EQ(english->size(), spanish->size());
  EXPECT_STREQ(english->find("Open"), "Open");
}

TEST(CompiledCatalogues, ServeTheUsersFirstLanguageThatHasOne) {
  auto text = [](std::vector<std::string> languages) -> std::string {
    const Catalogue* catalogue = compiled_catalogue_for(languages);
    if (!catalogue) return "(none)";
    const char* found = catalogue->find("Open");
    return found ? found : "(untranslated)";
  };
  EXPECT_EQ(text({"es-ES"}), "Abrir");
  EXPECT_EQ(text({"de-DE", "es-MX"}), "Abrir");
  EXPECT_EQ(text({"en-GB", "es-ES"}), "Open");
  EXPECT_EQ(text({"de-DE"}), "(none)");
  EXPECT_EQ(text({}), "(none)");
  // This compares the pointers, not the contents: both lists must lead to the very same Catalogue
  // object.
  EXPECT_EQ(compiled_catalogue_for(std::vector<std::string>{"es"}),
            compiled_catalogue_for(std::vector<std::string>{"es-AR"}))
      << "read once";
}

// A catalogue is checked whole before it is used: no malformed one reads out of bounds.
TEST(CompiledCatalogues, AMalformedCatalogueIsRefused) {
  const std::string good(compiled("es").bytes);
  // The undamaged copy must be accepted first, or the refusals below would prove nothing about the
  // damage each case does.
  ASSERT_TRUE(Catalogue::read(good));
  auto word = [](std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  auto read_word = [](const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    // Without the cast a byte of 0x80 or more could be sign-extended, and the OR would then set
    // all the higher bits of the word.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  // The word at 12 is where the table of original texts begins. Each of its entries takes eight
  // bytes, a length and then an offset, which is why the cases below patch originals for the first
  // text's length and originals + 4 for its place.
  const std::uint32_t originals = read_word(good, 12);
  std::vector<std::pair<const char*, std::string>> cases;
  cases.emplace_back("empty", "");
  cases.emplace_back("a header cut short", good.substr(0, 20));
  cases.emplace_back("cut in its strings", good.substr(0, good.size() - 10));
  std::string bad = good;
  bad[0] = 'X';
  cases.emplace_back("not a catalogue", bad);
  bad = good;
  word(bad, 4, 0x00020000);
  cases.emplace_back("an unknown revision", bad);
  bad = good;
  // At eight bytes an entry, 0x10000000 entries would need a table of 2 GiB, and counting both
  // tables in 32 bits would wrap round to 0.
  word(bad, 8, 0x10000000);
  cases.emplace_back("more entries than the file holds", bad);
  bad = good;
  word(bad, 12, static_cast<std::uint32_t>(good.size()));
  cases.emplace_back("a table past the end", bad);
  bad = good;
  word(bad, originals + 4, static_cast<std::uint32_t>(good.size() - 2));
  word(bad, originals, 100);
  cases.emplace_back("a string past the end", bad);
  bad = good;
  word(bad, originals, read_word(good, originals) + 1);  // its NUL is no longer where it ends
  cases.emplace_back("a string without its NUL", bad);
  bad = good;
  // The second and third texts' places swapped: out of order.
  for (int i = 0; i < 8; ++i) std::swap(bad[originals + 8 + i], bad[originals + 16 + i]);
  // Whole entries of eight bytes changed places, so each length still goes with its own offset and
  // each text still ends in its NUL. Just the order is wrong, which the search by find depends on.
  cases.emplace_back("texts out of order", bad);
  for (const auto& [what, bytes] : cases) EXPECT_FALSE(Catalogue::read(bytes)) << what;
}

TEST(CatalogueHeader, NamesItsLanguage) {
  EXPECT_EQ(language_of_header("Project-Id-Version: Velnor\nLanguage: es\nMIME-Version: 1.0\n"), "es");
  EXPECT_EQ(language_of_header("Language: pt_BR"), "pt_BR");
  EXPECT_EQ(language_of_header("Language-Team: Spanish\n"), "");
  EXPECT_EQ(language_of_header(""), "");
}

#ifndef _WIN32
}  // namespace
}  // namespace velnor::i18n
#include <unistd.h>
namespace velnor::i18n {
namespace {

// The catalogues gettext reads: beside the program in a build tree, under ../share/locale in an
// install, else the configured prefix's.
TEST(CatalogueFolder, IsFoundBesideTheProgramThenUnderItsPrefix) {
  const auto root = std::filesystem::temp_directory_path() / ("velnor-i18n-" + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  // A single "x" is no catalogue, yet the folder counts: it is chosen by the file being there, not
  // by what the file holds.
  auto put = [](const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder / "en" / "LC_MESSAGES");
    std::ofstream(folder / "en" / "LC_MESSAGES" / "velnor.mo") << "x";
  };
  const std::filesystem::path configured = "/usr/share/locale";
  const auto program = root / "prefix" / "bin" / "velnor";
  std::filesystem::create_directories(program.parent_path());
  EXPECT_EQ(catalogue_folder(program, configured), configured);
  EXPECT_EQ(catalogue_folder({}, configured), configured);
  put(root / "prefix" / "share" / "locale");
  EXPECT_EQ(catalogue_folder(program, configured), root / "prefix" / "share" / "locale");
  put(root / "prefix" / "bin" / "locale");
  EXPECT_EQ(catalogue_folder(program, configured), root / "prefix" / "bin" / "locale");
  // A folder without the English catalogue is not one.
  std::filesystem::remove(root / "prefix" / "bin" / "locale" / "en" / "LC_MESSAGES" / "velnor.mo");
  EXPECT_EQ(catalogue_folder(program, configured), root / "prefix" / "share" / "locale");
  std::filesystem::remove_all(root);
}

// gettext itself, by its rules, on the build's catalogues.
TEST(Gettext, ChoosesByTheUsersSettings) {
  struct Case {
    const char* language;  // LANGUAGE
    const char* lang;      // LANG
    const char* open;
    const char* ui;
    std::vector<std::string> tags;
    const char* process_language;  // LANGUAGE afterwards
  };
  // tags keeps what the user asked for even where no catalogue serves it, while process_language
  // holds what the program settled on: "de:es_AR" gives the tags de and es-AR, the texts in es,
  // and LANGUAGE afterwards es_AR.
  const Case cases[] = {
      {"", "C.UTF-8", "Open", "en", {"en-US"}, "en"},
      {"es", "C.UTF-8", "Abrir", "es", {"es"}, "es"},
      {"de:es_AR", "C.UTF-8", "Abrir", "es", {"de", "es-AR"}, "es_AR"},
      {"en:es", "C.UTF-8", "Open", "en", {"en", "es"}, "en"},
      {"fr", "C.UTF-8", "Open", "en", {"fr"}, "en"},
      {"es", "C", "Open", "en", {"en-US"}, "es"},  // the C locale's texts are the program's own; untouched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " / " + c.lang);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANGUAGE", c.language, 1);
    ::setenv("LANG", c.lang, 1);
    init(VELNOR_BUILD_LOCALE_DIR);
    EXPECT_STREQ(tr("Open"), c.open);
    EXPECT_STREQ(tr("A text nobody marked"), "A text nobody marked");
    EXPECT_EQ(ui_language(), c.ui);
    EXPECT_EQ(user_languages(), c.tags);
    // The process's other catalogues now speak the program's language; what the user set is kept
    // for the programs it starts.
    EXPECT_EQ(started_with_language(), std::optional<std::string>(c.language));
    const char* now = std::getenv("LANGUAGE");
    EXPECT_STREQ(now, c.process_language);
  }
  ::unsetenv("LANGUAGE");
  ::setenv("LANG", "C.UTF-8", 1);
  init(VELNOR_BUILD_LOCALE_DIR);
  // An unset LANGUAGE is told apart from an empty one: the first round above set it to "" and got
  // "" back, here there is no value at all.
  EXPECT_EQ(started_with_language(), std::nullopt);
  EXPECT_STREQ(std::getenv("LANGUAGE"), "en");
  ::unsetenv("LANGUAGE");
}
#endif

}  // namespace
}  // namespace velnor::i18n
