// WebKit's downloads as the controller's: a download of any kind can arrive here, a data: or blob:
// one too, through a link, a frame's own load or a response the engine cannot show. The view that
// asked judges it by what the request says of its asker (its Referer and Sec-Fetch-Site); a
// download taken follows its flow (shell/download_flow.hpp), which hears what WebKit does with it.
#include <glib/gstdio.h>

#include <memory>
#include <optional>
#include <string>

#include "console/console.hpp"
#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {
namespace {

// What a download's signals reach, kept on the download and let go with it.
constexpr const char* FOLLOWED_KEY = "velnor-followed";

// Held by the download's own data too, so it holds the download only weakly.
class WebKitDownloadHandle final : public EngineDownload {
 public:
  explicit WebKitDownloadHandle(WebKitDownload* download) { g_weak_ref_init(&download_, download); }
  ~WebKitDownloadHandle() override { g_weak_ref_clear(&download_); }
  WebKitDownloadHandle(const WebKitDownloadHandle&) = delete;
  WebKitDownloadHandle& operator=(const WebKitDownloadHandle&) = delete;

  void save_to(const std::string& path) override {
    g_autoptr(WebKitDownload) download = WEBKIT_DOWNLOAD(g_weak_ref_get(&download_));
    if (!download) return;
    g_autofree char* file = g_filename_from_utf8(path.c_str(), -1, nullptr, nullptr, nullptr);
    g_autofree char* uri = file ? g_filename_to_uri(file, nullptr, nullptr) : nullptr;
    if (!uri) {
      webkit_download_cancel(download);
      return;
    }
    file_ = file;
    webkit_download_set_allow_overwrite(download, TRUE);  // the dialog asked before replacing
    webkit_download_set_destination(download, uri);
  }
  void cancel() override {
    g_autoptr(WebKitDownload) download = WEBKIT_DOWNLOAD(g_weak_ref_get(&download_));
    if (download) webkit_download_cancel(download);
  }
  // WebKit writes into a file beside the chosen one and moves it there only when complete.
  void remove_partial() const {
    if (!file_.empty()) g_unlink((file_ + ".wkdownload").c_str());
  }

 private:
  GWeakRef download_;
  std::string file_;  // in the file system's encoding
};

struct Followed {
  std::shared_ptr<EngineDownload> handle;
  std::weak_ptr<DownloadFlow> flow;
  bool failed = false;
};

Followed* followed(gpointer data) { return static_cast<Followed*>(data); }

gboolean on_decide_destination(WebKitDownload*, char* suggested, gpointer data) {
  if (auto flow = followed(data)->flow.lock()) flow->choose_place(suggested ? suggested : "");
  return TRUE;  // the destination is given once the user has chosen
}

void on_progress(WebKitDownload* download, GParamSpec*, gpointer data) {
  if (auto flow = followed(data)->flow.lock()) flow->progress(webkit_download_get_estimated_progress(download));
}

// Emitted after the download ended either way ("failed" comes first when it failed).
void on_finished(WebKitDownload*, gpointer data) {
  if (followed(data)->failed) return;
  if (auto flow = followed(data)->flow.lock()) flow->finished();
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  Followed& download = *followed(data);
  download.failed = true;
  static_cast<const WebKitDownloadHandle&>(*download.handle).remove_partial();
  const bool by_user = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
  if (auto flow = download.flow.lock()) flow->failed(error->message, by_user);
}

std::optional<std::string_view> header(SoupMessageHeaders* headers, const char* name) {
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  return value ? std::optional<std::string_view>(value) : std::nullopt;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  auto handle = engine_download(download);
  ViewController* controller = controller_of(webkit_download_get_web_view(download));
  if (!controller) {
    console::info("Refused a download that no window of the program asked for");
    handle->cancel();
    return;
  }
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* address = webkit_uri_request_get_uri(request);
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const DownloadAsk ask{.address = address ? address : "",
                        .headers = DownloadAsk::Headers{header(headers, "Referer"), header(headers, "Sec-Fetch-Site")}};
  if (auto flow = controller->on_download(ask, handle); !flow.expired()) follow_download(download, handle, flow);
}

}  // namespace

std::shared_ptr<EngineDownload> engine_download(WebKitDownload* download) {
  return std::make_shared<WebKitDownloadHandle>(download);
}

void follow_download(WebKitDownload* download, const std::shared_ptr<EngineDownload>& handle,
                     std::weak_ptr<DownloadFlow> flow) {
  auto* data = new Followed{handle, std::move(flow)};
  g_object_set_data_full(G_OBJECT(download), FOLLOWED_KEY, data, [](gpointer d) { delete followed(d); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), data);
  g_signal_connect(download, "notify::estimated-progress", G_CALLBACK(on_progress), data);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), data);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), data);
}

void attach_downloads(WebKitWebContext* context) {
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}  // namespace velnor::shell::gtk
