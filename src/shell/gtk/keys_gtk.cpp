// A key press of a window as the window's keys name it (shell/window_keys.hpp): the keys of every
// layout that mean plus, minus and zero, the letters in either case, and the modifiers GTK counts for
// accelerators.
#include <gdk/gdkkeysyms.h>

#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {

KeyStroke key_stroke_of(const GdkEventKey& event) {
  const guint mods = event.state & gtk_accelerator_get_default_mod_mask();
  KeyStroke press{.ctrl = (mods & GDK_CONTROL_MASK) != 0,
                  .shift = (mods & GDK_SHIFT_MASK) != 0,
                  .alt = (mods & GDK_MOD1_MASK) != 0,
                  .other_modifier = (mods & ~(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK)) != 0};
  switch (event.keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: press.key = WindowKey::plus; break;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract: press.key = WindowKey::minus; break;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert: press.key = WindowKey::zero; break;
    case GDK_KEY_F5: press.key = WindowKey::f5; break;
    case GDK_KEY_r:
    case GDK_KEY_R: press.key = WindowKey::r; break;
    case GDK_KEY_p:
    case GDK_KEY_P: press.key = WindowKey::p; break;
    case GDK_KEY_F11: press.key = WindowKey::f11; break;
    case GDK_KEY_f:
    case GDK_KEY_F: press.key = WindowKey::f; break;
    case GDK_KEY_w:
    case GDK_KEY_W: press.key = WindowKey::w; break;
    case GDK_KEY_q:
    case GDK_KEY_Q: press.key = WindowKey::q; break;
    case GDK_KEY_a:
    case GDK_KEY_A: press.key = WindowKey::a; break;
    default: break;
  }
  return press;
}

}  // namespace velnor::shell::gtk
