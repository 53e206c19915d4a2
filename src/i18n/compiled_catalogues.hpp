// The catalogues compiled into the program (every language of po/LINGUAS), as msgfmt made them.
// The Windows program reads its texts from here; every build carries them for its tests.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/catalogue.hpp"

namespace velnor::i18n {

struct CompiledCatalogue {
  std::string_view language;  // as po/LINGUAS names it: "es", "pt_BR"
  std::string_view bytes;     // the .mo file
};

std::span<const CompiledCatalogue> compiled_catalogues();

// The compiled catalogue that serves the first of `languages` (tags, most wanted first) that
// one serves; null when none does (English, the texts' own language, is then shown).
const Catalogue* compiled_catalogue_for(std::span<const std::string> languages);

}  // namespace velnor::i18n
