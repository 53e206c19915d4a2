// What a page writes on a menu entry, read once into neutral values that each platform draws in
// its own form: the text with its mnemonic mark, and the accelerator's modifiers and key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace velnor::shell::builtin {

// An entry's text without its marks, and which character is the mnemonic. The page marks it
// with '&' ("&File"); "&&" is a literal '&'; only the first mark counts, and a '&' with nothing
// after it is a literal one.
struct MenuText {
  std::string text;
  std::optional<std::size_t> mnemonic;  // the byte offset in `text` of the character marked
  // In the form GTK and Windows share, each with its own `mark`: the mark before the mnemonic,
  // and every literal mark doubled.
  std::string marked(char mark) const;
  bool operator==(const MenuText&) const = default;
};
MenuText read_menu_text(std::string_view written);

// The keys that have names of their own rather than a character they type.
enum class NamedKey : std::uint8_t {
  none,
  enter,
  space,
  tab,
  backspace,
  delete_key,
  escape,
  insert,
  home,
  end,
  page_up,
  page_down,
  up,
  down,
  left,
  right,
};

// A key chord: the modifiers held, and one key. The key is one of three: a character it types, a
// function key or a named key; the other two are left empty.
struct Accelerator {
  bool primary = false;  // CmdOrCtrl: the platform's own shortcut modifier (Ctrl, or Command on macOS)
  bool control = false;
  bool shift = false;
  bool alt = false;    // Alt, Option
  bool super = false;  // Super, Cmd, Meta: the key with the system's logo
  char character = 0;  // a lower-case letter, a digit, or one of , . / ; ' [ ] \ - = ` + * ! @ # $ % ^ &
  int function = 0;    // F1 to F24
  NamedKey named = NamedKey::none;
  bool operator==(const Accelerator&) const = default;
};

// "CmdOrCtrl+Shift+Q": modifiers, then one key, separated by '+' and read without regard to case
// ("Ctrl++" ends in the '+' key). The error names what is wrong.
Expected<Accelerator> parse_accelerator(std::string_view written);

}  // namespace velnor::shell::builtin
