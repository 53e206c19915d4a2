#include "shell/window_keys.hpp"

namespace velnor::shell {

KeyAction window_key_action(const KeyStroke& press, bool zoom_keys) {
  const bool ctrl_only = press.ctrl && !press.shift && !press.alt && !press.other_modifier;
  const bool ctrl_shift = press.ctrl && !press.alt && !press.other_modifier;
  const bool plain = !press.ctrl && !press.shift && !press.alt && !press.other_modifier;
  switch (press.key) {
    case WindowKey::plus: return ctrl_shift && zoom_keys ? KeyAction::zoom_in : KeyAction::none;
    case WindowKey::minus: return ctrl_shift && zoom_keys ? KeyAction::zoom_out : KeyAction::none;
    case WindowKey::zero: return ctrl_only && zoom_keys ? KeyAction::zoom_reset : KeyAction::none;
    case WindowKey::f5: return plain ? KeyAction::reload : KeyAction::none;
    case WindowKey::r: return ctrl_only ? KeyAction::reload : KeyAction::none;
    case WindowKey::p: return ctrl_only ? KeyAction::print : KeyAction::none;
    case WindowKey::f11: return plain ? KeyAction::full_screen : KeyAction::none;
    case WindowKey::f: return ctrl_only ? KeyAction::find : KeyAction::none;
    case WindowKey::w: return ctrl_only ? KeyAction::close_window : KeyAction::none;
    case WindowKey::q: return ctrl_only ? KeyAction::quit : KeyAction::none;
    case WindowKey::a: return ctrl_shift && press.shift ? KeyAction::about : KeyAction::none;
    case WindowKey::other: break;
  }
  return KeyAction::none;
}

}  // namespace velnor::shell
