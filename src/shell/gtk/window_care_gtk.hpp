// Internal to the GTK backend: what a window does around the page it shows. Links the
// allow-list refuses, a web process that died or hangs, a service that cannot be reached, the
// keys of a desktop window, the page's permission requests, spelling and the colour scheme,
// and downloads. Each is attached once per window (or once per web context) by the backend.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "desktop/desktop.hpp"
#include "shell/page_frames.hpp"
#include "url/url.hpp"

namespace velnor::shell::gtk {

// Which sites the frames of the view's document are, as their relays report (see PageFrames);
// made once per view, before its first load.
void attach_page_frames(WebKitWebView* view, const std::string& home);
// The view's record, or null when it has none.
PageFrames* page_frames(WebKitWebView* view);

// Reloads after a web process died (at most three times a minute, then the "page stopped"
// page), offers to wait or reload when it stops answering, and shows the "cannot reach the
// service" page when the main frame's page fails to load, retrying on its own.
// `home` is the service's root address, loaded when a crashed page was elsewhere.
void attach_page_recovery(GtkWindow* window, GtkBox* content, WebKitWebView* view, const std::string& home);

// While one of the program's own pages is shown, the view carries the address it stands for
// under this key (a C string); reloading means loading that address.
inline constexpr const char* OWN_PAGE_ADDRESS_KEY = "velnor-own-page-address";

// Loads `address` as the program's own request (the hand-off, a retry of a page that failed, a
// reload after a crash): the window's rules take its engine navigation as the program's, which no
// page can ask for in the program's name.
void load_as_program(WebKitWebView* view, const std::string& address);

// Reload, print and full screen keys, and the zoom keys when `zoom_keys` (the window's
// configuration) says so; each taken only when the page did not take the key.
void attach_window_keys(GtkWindow* window, WebKitWebView* view, bool zoom_keys);

// Permission requests: the clipboard for the service's own pages, while no frame of another
// site is in the page (the request does not say which frame made it); nothing else, never a
// prompt.
void attach_permission_policy(WebKitWebView* view, const std::string& home);

// Spelling in the desktop's languages (set once the event loop is idle: it loads dictionaries), and
// the page's colour scheme following the desktop's.
void apply_desktop_preferences(WebKitWebContext* context);

// Whether a GPU is there to draw with (a DRM render node); without one, everything is drawn by the
// CPU (see `choose_rendering`).
bool gpu_available();

// Downloads the service's own pages asked for are saved where the user says, judged by the
// frame that asked (`judge_download`); others are refused. Once per web context.
void attach_downloads(WebKitWebContext* context, const std::string& home, std::shared_ptr<desktop::Desktop> desktop);

// Saves `download` where the user says in the save dialog (the window's progress bar, a
// notification when done; a failure keeps nothing). Asked before the download's response.
void save_download(WebKitDownload* download, std::shared_ptr<desktop::Desktop> desktop);

}  // namespace velnor::shell::gtk
