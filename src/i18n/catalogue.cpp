#include "i18n/catalogue.hpp"

#include <algorithm>

namespace velnor::i18n {

namespace {

constexpr std::uint32_t MAGIC = 0x950412de;
constexpr std::uint32_t SWAPPED_MAGIC = 0xde120495;
constexpr std::uint32_t HEADER_SIZE = 28;

std::uint32_t read_word(std::string_view bytes, std::uint32_t at, bool swapped) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
  const std::uint32_t little = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  const std::uint32_t big = p[3] | (p[2] << 8) | (p[1] << 16) | (static_cast<std::uint32_t>(p[0]) << 24);
  return swapped ? big : little;
}

// A key of the table ends at its first NUL: a plural entry holds both English forms.
std::string_view key_of(std::string_view original) { return original.substr(0, original.find('\0')); }

}  // namespace

Expected<Catalogue> Catalogue::read(std::string_view bytes) {
  if (bytes.size() < HEADER_SIZE) return fail("too short for a message catalogue");
  const std::uint32_t magic = read_word(bytes, 0, false);
  if (magic != MAGIC && magic != SWAPPED_MAGIC) return fail("not a message catalogue");
  const bool swapped = magic == SWAPPED_MAGIC;
  if ((read_word(bytes, 4, swapped) >> 16) > 1) return fail("a message catalogue of an unknown revision");
  const std::uint32_t count = read_word(bytes, 8, swapped);
  const std::uint32_t originals = read_word(bytes, 12, swapped);
  const std::uint32_t translations = read_word(bytes, 16, swapped);
  const std::uint64_t table_size = std::uint64_t{count} * 8;
  for (std::uint64_t table : {originals, translations}) {
    if (table % 4 != 0 || table + table_size > bytes.size()) return fail("a table outside the catalogue");
  }
  const Catalogue catalogue(bytes, swapped, count, originals, translations);
  for (std::uint32_t i = 0; i < count; ++i) {
    for (std::uint32_t table : {originals, translations}) {
      const std::uint64_t length = catalogue.word(table + i * 8);
      const std::uint64_t offset = catalogue.word(table + i * 8 + 4);
      // Each string is followed by a NUL, which lets a translation be handed out as C text.
      if (offset + length >= bytes.size() || bytes[offset + length] != '\0')
        return fail("a string outside the catalogue");
    }
    if (i > 0 && !(key_of(catalogue.string_at(originals, i - 1)) < key_of(catalogue.string_at(originals, i))))
      return fail("the catalogue's texts are not in order");
  }
  return catalogue;
}

std::uint32_t Catalogue::word(std::uint32_t at) const { return read_word(bytes_, at, swapped_); }

std::string_view Catalogue::string_at(std::uint32_t table, std::uint32_t index) const {
  return bytes_.substr(word(table + index * 8 + 4), word(table + index * 8));
}

const char* Catalogue::find(std::string_view msgid) const {
  std::uint32_t low = 0;
  std::uint32_t high = count_;
  while (low < high) {
    const std::uint32_t middle = low + (high - low) / 2;
    const std::string_view key = key_of(string_at(originals_, middle));
    if (key == msgid) {
      const std::string_view translation = string_at(translations_, middle);
      return translation.empty() ? nullptr : translation.data();
    }
    if (key < msgid) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return nullptr;
}

std::string language_of_header(std::string_view header) {
  constexpr std::string_view FIELD = "Language:";
  for (std::size_t at = 0; at < header.size();) {
    const std::size_t end = std::min(header.find('\n', at), header.size());
    std::string_view line = header.substr(at, end - at);
    if (line.substr(0, FIELD.size()) == FIELD) {
      line.remove_prefix(FIELD.size());
      const auto first = line.find_first_not_of(' ');
      return first == std::string_view::npos ? std::string{} : std::string(line.substr(first));
    }
    at = end + 1;
  }
  return {};
}

std::string Catalogue::language() const {
  const char* header = find("");
  return header ? language_of_header(header) : std::string{};
}

}  // namespace velnor::i18n
