// Which sites the frames of a web view's document belong to, as each frame says of itself: the
// relay, in a script world the page cannot reach, reports its frame's origin when the frame's
// document starts, before any script of the page runs there (the back-forward cache is off, so
// every document shown has started). The engine tells the host which view asked to read the
// clipboard or to save a data: address, never which frame of it; such a request can be taken
// as the service's own only while every frame that could have made it is the service's.
#pragma once
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace velnor::shell {

class PageFrames {
 public:
  explicit PageFrames(std::string own_origin) : own_origin_(std::move(own_origin)) {}

  // The view committed a new top document: nothing is known of it until its frames report.
  void committed();
  // A frame's document started, with this origin ("null" when it is opaque); `top` for the top
  // document's own report.
  void started(std::string_view origin, bool top);

  // Whether every frame of the document is the service's own: its top document has reported
  // the service's origin and no frame of any other origin, an opaque one included, has started
  // since it was committed. Otherwise why the frame that asked cannot be told.
  Expected<void> only_own() const;

  // The origin the top document reported of itself since it was committed ("null" when opaque),
  // or empty while it has not.
  const std::string& top_origin() const { return top_origin_; }

 private:
  std::string own_origin_;
  bool top_own_ = false;      // the top document reported the service's origin
  std::string top_origin_;    // what it reported, or empty
  std::string other_origin_;  // the first other origin reported, or empty
};

}  // namespace velnor::shell
