/*
 * Matches the wanted languages against the tags of the compiled catalogues, then parses the
 * matching one on first use and keeps it in a map under a lock.
 */
#include "i18n/compiled_catalogues.hpp"

#include <map>
#include <mutex>
#include <optional>

#include "i18n/languages.hpp"

namespace velnor::i18n {

const Catalogue* compiled_catalogue_for(std::span<const std::string> languages) {
  std::vector<std::string> tags;
  for (const CompiledCatalogue& compiled : compiled_catalogues()) tags.push_back(tag_of_locale(compiled.language));
  // These views point into `tags`, which must not change from here on.
  const std::vector<std::string_view> available(tags.begin(), tags.end());
  const auto best = best_available(languages, available);
  if (!best) return nullptr;
  // `best` is one of the views in `available`, so comparing data pointers finds its index and the
  // loop ends.
  std::size_t index = 0;
  while (available[index].data() != best->data()) ++index;
  const CompiledCatalogue& compiled = compiled_catalogues()[index];

  // Read once each, and kept: what `find` gives out points into them.
  static std::mutex lock;
  static std::map<std::string_view, std::optional<Catalogue>> read;
  const std::lock_guard hold(lock);
  // A catalogue that fails to read stays in the map as an empty optional: it is not tried again
  // and gives null.
  auto [it, fresh] = read.try_emplace(compiled.language);
  if (fresh) {
    if (auto catalogue = Catalogue::read(compiled.bytes)) it->second = *catalogue;
  }
  return it->second ? &*it->second : nullptr;
}

}  // namespace velnor::i18n
