#include "shell/page_frames.hpp"

namespace velnor::shell {

void PageFrames::committed() {
  top_own_ = false;
  top_origin_.clear();
  other_origin_.clear();
}

void PageFrames::started(std::string_view origin, bool top) {
  if (top) top_origin_ = origin.empty() ? "null" : std::string(origin);
  if (origin == own_origin_) {
    if (top) top_own_ = true;
    return;
  }
  // A frame that was there once may be gone; nothing says so for certain until the next
  // top document, so it counts until then.
  if (other_origin_.empty()) other_origin_ = origin.empty() ? "null" : std::string(origin);
  if (top) top_own_ = false;
}

Expected<void> PageFrames::only_own() const {
  if (!other_origin_.empty())
    return fail("the page shows a frame of " +
                (other_origin_ == "null" ? std::string("an opaque origin") : other_origin_));
  if (!top_own_) return fail("the page's frames are not known yet");
  return {};
}

}  // namespace velnor::shell
