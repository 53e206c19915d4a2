// The view's record of which sites its frames are (`PageFrames`), kept on the view itself: the
// permission requests and downloads that need it know the view, not the window.
#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {
namespace {
constexpr const char* FRAMES_KEY = "velnor-page-frames";
}

void attach_page_frames(WebKitWebView* view, const std::string& home) {
  auto root = url::Url::parse(home);
  g_object_set_data_full(G_OBJECT(view), FRAMES_KEY, new PageFrames(root ? root->origin() : std::string()),
                         [](gpointer frames) { delete static_cast<PageFrames*>(frames); });
}

PageFrames* page_frames(WebKitWebView* view) {
  return view ? static_cast<PageFrames*>(g_object_get_data(G_OBJECT(view), FRAMES_KEY)) : nullptr;
}

}  // namespace velnor::shell::gtk
