// The zoom steps of Ctrl+plus and Ctrl+minus: the ones desktop browsers use, so a page zoomed
// here looks as it does there.
#pragma once

namespace velnor::shell {

inline constexpr double ZOOM_STEPS[] = {0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};

// The next step above (`up`) or below `level`; the last step in that direction stays where it is.
// A level between steps (one restored from elsewhere) moves to the nearest step that way.
double next_zoom(double level, bool up);

}  // namespace velnor::shell
