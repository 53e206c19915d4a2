// The page never prompts the user for a permission. The service's own pages may read the
// clipboard (WebKit asks only when a page reads it during a user gesture); every other request,
// and every request while another site is shown, is refused and written down. The request does
// not say which frame made it, so a page that shows a frame of another site, which could be the
// one asking, may not read the clipboard either.
#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {
namespace {

const char* kind_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) return "clipboard";
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return "location";
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return "notifications";
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) return "screen capture";
    const bool audio = webkit_user_media_permission_is_for_audio_device(media);
    const bool video = webkit_user_media_permission_is_for_video_device(media);
    return audio && video ? "camera and microphone" : video ? "camera" : "microphone";
  }
  if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return "device list";
  if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) return "pointer lock";
  if (WEBKIT_IS_MEDIA_KEY_SYSTEM_PERMISSION_REQUEST(request)) return "protected media";
  if (WEBKIT_IS_WEBSITE_DATA_ACCESS_PERMISSION_REQUEST(request)) return "storage access";
  if (WEBKIT_IS_INSTALL_MISSING_MEDIA_PLUGINS_PERMISSION_REQUEST(request)) return "media plug-ins";
  return "unknown";
}

struct Policy {
  std::string home_origin;
};

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, Policy* policy) {
  const char* uri = webkit_web_view_get_uri(view);
  auto page = url::Url::parse(uri ? uri : "");
  const bool own = page && page->origin() == policy->home_origin;
  std::string why;
  if (own && WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    const PageFrames* frames = page_frames(view);
    auto only_own = frames ? frames->only_own() : Expected<void>(fail("the page's frames are not known"));
    if (only_own) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
    why = ": " + only_own.error() + ", so the frame that asked cannot be told";
  }
  console::info(std::string("Refused a permission request (") + kind_of(request) + ") from " +
                console::shown_address(page ? std::string(page->href()) : std::string(uri ? uri : "")) + why);
  webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void attach_permission_policy(WebKitWebView* view, const std::string& home) {
  auto root = url::Url::parse(home);
  auto* policy = new Policy{root ? std::string(root->origin()) : std::string()};
  g_signal_connect_data(
      view, "permission-request", G_CALLBACK(on_permission_request), policy,
      [](gpointer data, GClosure*) { delete static_cast<Policy*>(data); }, GConnectFlags(0));
}

}  // namespace velnor::shell::gtk
