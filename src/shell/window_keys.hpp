// The keys people press in any desktop window that shows a page: zoom, reload, print and full
// screen. A backend names the key its engine saw and the modifiers held; what it does is decided
// here, the same for every engine.
#pragma once

namespace velnor::shell {

// The keys the window may take; a backend maps its engine's key codes (a layout's "=" and the
// keypad's "+" are both `plus`, "_" and the keypad's "-" both `minus`).
enum class WindowKey { plus, minus, zero, f5, r, p, f11, other };

struct KeyStroke {
  WindowKey key = WindowKey::other;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool other_modifier = false;  // Super, Hyper, Meta: a shortcut of the desktop's, never the window's
};

enum class KeyAction { none, zoom_in, zoom_out, zoom_reset, reload, print, full_screen };

// Ctrl+plus / Ctrl+minus (Shift allowed: on many layouts plus needs it) / Ctrl+0 zoom, where the
// window's configuration has `zoom_keys`; F5 and Ctrl+R reload; Ctrl+P prints; F11 toggles full
// screen. Anything else is the page's.
KeyAction window_key_action(const KeyStroke& press, bool zoom_keys);

}  // namespace velnor::shell
