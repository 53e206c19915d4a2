// A message catalogue as msgfmt compiles it (a GNU .mo file), read in place: the sorted table of
// English texts and the table of their translations. The Windows program carries its catalogues
// compiled in and looks its texts up here; on Linux gettext itself reads the same files.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace velnor::i18n {

// The language a catalogue's header names ("Language: es"); empty if it names none.
std::string language_of_header(std::string_view header);

class Catalogue {
 public:
  // Checks the whole file first: a malformed one is an error, never a read out of bounds.
  // `bytes` must outlive the catalogue (a catalogue compiled into the program does).
  static Expected<Catalogue> read(std::string_view bytes);

  // The translation of `msgid`, or null when the catalogue has none.
  const char* find(std::string_view msgid) const;
  // The catalogue's language, from its header ("es", "pt_BR"); empty if it names none.
  std::string language() const;
  std::uint32_t size() const { return count_; }

 private:
  explicit Catalogue(std::string_view bytes, bool swapped, std::uint32_t count, std::uint32_t originals,
                     std::uint32_t translations)
      : bytes_(bytes), swapped_(swapped), count_(count), originals_(originals), translations_(translations) {}
  std::uint32_t word(std::uint32_t at) const;
  std::string_view string_at(std::uint32_t table, std::uint32_t index) const;

  std::string_view bytes_;
  bool swapped_;
  std::uint32_t count_;
  std::uint32_t originals_;
  std::uint32_t translations_;
};

}  // namespace velnor::i18n
