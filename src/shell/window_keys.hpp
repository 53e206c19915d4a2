// The keys people press in any desktop window that shows a page: zoom, reload, print, full screen,
// find, close and quit, and the program's About window. A backend names the key its engine saw and
// the modifiers held; what it does is decided here, the same for every engine.
#pragma once

namespace velnor::shell {

// The keys the window may take; a backend maps its engine's key codes (a layout's "=" and the
// keypad's "+" are both `plus`, "_" and the keypad's "-" both `minus`; a letter is its key in
// either case).
enum class WindowKey { plus, minus, zero, f5, r, p, f11, f, w, q, a, other };

struct KeyStroke {
  WindowKey key = WindowKey::other;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool other_modifier = false;  // Super, Hyper, Meta: a shortcut of the desktop's, never the window's
};

enum class KeyAction {
  none,
  zoom_in,
  zoom_out,
  zoom_reset,
  reload,
  print,
  full_screen,
  find,
  close_window,
  quit,
  about
};

// Ctrl+plus / Ctrl+minus (Shift allowed: on many layouts plus needs it) / Ctrl+0 zoom, where the
// window's configuration has `zoom_keys`; F5 and Ctrl+R reload; Ctrl+P prints; F11 toggles full
// screen; Ctrl+F finds in the page; Ctrl+W closes the window and Ctrl+Q quits, as in every desktop
// program; Ctrl+Shift+A shows the About window (F1 is the desktops' help key, and the About item
// has no key of its own on any desktop; A for About, with Shift, as Ctrl+A selects all; a backend
// whose engine keeps it for itself asks before the page). Anything else is the page's.
KeyAction window_key_action(const KeyStroke& press, bool zoom_keys);

}  // namespace velnor::shell
