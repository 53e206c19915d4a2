#include "shell/zoom.hpp"

#include <iterator>

namespace velnor::shell {

double next_zoom(double level, bool up) {
  constexpr double EPSILON = 0.001;
  if (up) {
    for (double step : ZOOM_STEPS)
      if (step > level + EPSILON) return step;
    return std::size(ZOOM_STEPS) ? ZOOM_STEPS[std::size(ZOOM_STEPS) - 1] : level;
  }
  for (auto it = std::rbegin(ZOOM_STEPS); it != std::rend(ZOOM_STEPS); ++it)
    if (*it < level - EPSILON) return *it;
  return ZOOM_STEPS[0];
}

}  // namespace velnor::shell
