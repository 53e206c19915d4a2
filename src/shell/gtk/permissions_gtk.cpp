// The page never prompts the user for a permission: WebKit's requests go to the shell's rule
// (shell/permission_rule.hpp), and a refusal is written down. WebKit asks for the clipboard only
// when a page reads it during a user gesture, and does not say which frame asked.
#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "shell/gtk/window_care_gtk.hpp"
#include "shell/permission_rule.hpp"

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
  const std::string page = uri ? uri : "";
  auto judged = judge_permission({WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) != 0, page, std::nullopt},
                                 policy->home_origin, page_frames(view));
  if (judged) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
  console::info(std::string("Refused a permission request (") + kind_of(request) + ") from " +
                console::shown_address(page) + (judged.error().empty() ? "" : ": " + judged.error()));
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
