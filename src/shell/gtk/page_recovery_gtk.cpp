// A window left open for days meets crashes, hangs and lost networks. Whatever happens to the
// page, the window shows something the user can act on and comes back by itself when it can.
#include <chrono>
#include <cstdio>
#include <string>

#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "navigation/top_document.hpp"
#include "shell/gtk/window_care_gtk.hpp"
#include "shell/own_page.hpp"
#include "shell/recovery.hpp"

namespace velnor::embedded {
extern const std::string_view UNREACHABLE_PAGE;
extern const std::string_view PAGE_STOPPED_PAGE;
}  // namespace velnor::embedded

namespace velnor::shell::gtk {
namespace {

// WebKit marks the web process unresponsive after a few seconds; the user is asked only once
// it has stayed so for this long.
constexpr guint UNRESPONSIVE_GRACE_S = 10;

std::string same_origin_or_home(const char* uri, const std::string& home) {
  auto page = url::Url::parse(uri ? uri : "");
  auto root = url::Url::parse(home);
  if (page && root && page->origin() == root->origin()) return std::string(page->href());
  return home;
}

// Plain words for why a page could not be loaded.
std::string reason_for(const GError* error, bool tls_failed, const std::string& host) {
  if (tls_failed || error->domain == G_TLS_ERROR)
    return "The secure connection to " + host +
           " could not be verified, so Velnor did not open it. This can happen on a network that "
           "intercepts connections, or when the computer's date is wrong.";
  if (error->domain == G_RESOLVER_ERROR)
    return "The name " + host +
           " could not be found. The computer may be offline, or its name service is not answering.";
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
        return host + " refused the connection. The service may be down for a moment.";
      case G_IO_ERROR_TIMED_OUT: return host + " did not answer in time.";
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE: return "This computer is not connected to a network that reaches " + host + ".";
      default: break;
    }
  }
  return "Loading " + host + " failed: " + error->message;
}

class PageRecovery {
 public:
  PageRecovery(GtkBox* content, WebKitWebView* view, std::string home)
      : content_(content), view_(view), home_(std::move(home)) {
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), this);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    monitor_handler_ =
        g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), this);
  }
  ~PageRecovery() {
    g_signal_handler_disconnect(g_network_monitor_get_default(), monitor_handler_);
    if (retry_source_) g_source_remove(retry_source_);
    if (hang_source_) g_source_remove(hang_source_);
  }
  PageRecovery(const PageRecovery&) = delete;
  PageRecovery& operator=(const PageRecovery&) = delete;

 private:
  void show_own_page(std::string_view page, const std::string& address, const std::string& why) {
    own_page_pending_ = true;
    // The page's own reload would load the blank document it is shown in; the keys read this.
    g_object_set_data_full(G_OBJECT(view_), OWN_PAGE_ADDRESS_KEY, g_strdup(address.c_str()), g_free);
    std::string html = fill_page(page, {{"why", why}, {"address", address}});
    // Listed under the address that failed, while the page itself has no origin of the service's:
    // its buttons load that address, and it can call nothing the service's pages may call.
    webkit_web_view_load_alternate_html(view_, html.c_str(), address.c_str(), nullptr);
  }

  static void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, PageRecovery* self) {
    self->hide_hang_bar();
    const std::string target = same_origin_or_home(webkit_web_view_get_uri(view), self->home_);
    const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "ran out of memory"
                      : reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API   ? "was stopped to reload it"
                                                                         : "crashed";
    // A reload the user chose is always carried out; only the automatic ones are limited.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->reloads_.allow(Clock::now())) {
      console::info(std::string("The page's web process ") + why + "; loading " + console::shown_address(target) +
                    " again");
      load_as_program(view, target);
      return;
    }
    console::info(std::string("The page's web process ") + why + " again; showing the page-stopped page for " +
                  console::shown_address(target));
    self->show_own_page(embedded::PAGE_STOPPED_PAGE, target, std::string("The page's web process ") + why + ".");
  }

  static void on_responsive_changed(WebKitWebView* view, GParamSpec*, PageRecovery* self) {
    if (webkit_web_view_get_is_web_process_responsive(view)) {
      self->hide_hang_bar();
      return;
    }
    self->arm_hang_timer();
  }

  void arm_hang_timer() {
    if (hang_source_) return;
    hang_source_ = g_timeout_add_seconds(UNRESPONSIVE_GRACE_S, on_hang_timeout, this);
  }

  static gboolean on_hang_timeout(gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    self->hang_source_ = 0;
    if (!webkit_web_view_get_is_web_process_responsive(self->view_)) self->show_hang_bar();
    return G_SOURCE_REMOVE;
  }

  // A page whose process hangs cannot show another page, so the question is asked by the
  // window itself, above the page.
  void show_hang_bar() {
    console::info("The page has not answered for " + std::to_string(UNRESPONSIVE_GRACE_S) +
                  " s; asking to wait or reload");
    if (hang_bar_) return;
    GtkWidget* bar =
        gtk_info_bar_new_with_buttons("_Wait", GTK_RESPONSE_CANCEL, "_Reload", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_info_bar_set_message_type(GTK_INFO_BAR(bar), GTK_MESSAGE_WARNING);
    GtkWidget* label = gtk_label_new("The page is not responding. Wait for it, or reload it?");
    gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(bar))), label);
    g_signal_connect(bar, "response", G_CALLBACK(on_hang_response), this);
    gtk_box_pack_start(content_, bar, FALSE, FALSE, 0);
    gtk_widget_show_all(bar);
    hang_bar_ = bar;
  }

  void hide_hang_bar() {
    if (hang_source_) g_source_remove(hang_source_);
    hang_source_ = 0;
    if (hang_bar_) gtk_widget_destroy(hang_bar_);
    hang_bar_ = nullptr;
  }

  static void on_hang_response(GtkInfoBar*, gint response, PageRecovery* self) {
    self->hide_hang_bar();
    if (response == GTK_RESPONSE_ACCEPT) {
      webkit_web_view_terminate_web_process(self->view_);  // `on_terminated` loads the page again
    } else if (!webkit_web_view_get_is_web_process_responsive(self->view_)) {
      self->arm_hang_timer();  // ask again if it still does not answer
    }
  }

  static gboolean on_tls_errors(WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags, PageRecovery* self) {
    self->tls_failed_ = true;
    return FALSE;  // never bypassed: the load fails, and `on_load_failed` says why
  }

  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, PageRecovery* self) {
    const bool tls_failed = self->tls_failed_;
    self->tls_failed_ = false;
    // Loads the user or the program left, downloads and refusals are no outage.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
        error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR)
      return FALSE;
    auto address = url::Url::parse(uri ? uri : "");
    // A page the window's top may not show is not retried there either.
    if (!address || !navigation::may_be_top_document(*address)) return FALSE;
    const std::string host(address->hostname());
    const std::string why = reason_for(error, tls_failed, host);
    self->failed_address_ = std::string(address->href());
    const auto pause = self->backoff_.next_pause();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause).count();
    console::info("Cannot reach " + console::shown_address(self->failed_address_) + " (" + error->message +
                  "); trying again in " + std::to_string(seconds) + " s");
    self->show_own_page(embedded::UNREACHABLE_PAGE, self->failed_address_, why);
    if (self->retry_source_) g_source_remove(self->retry_source_);
    self->retry_source_ = g_timeout_add_seconds(static_cast<guint>(seconds), on_retry_timeout, self);
    return TRUE;
  }

  static gboolean on_retry_timeout(gpointer data) {
    auto* self = static_cast<PageRecovery*>(data);
    self->retry_source_ = 0;
    self->retry();
    return G_SOURCE_REMOVE;
  }

  void retry() {
    if (failed_address_.empty()) return;
    if (retry_source_) g_source_remove(retry_source_);
    retry_source_ = 0;
    load_as_program(view_, failed_address_);
  }

  static void on_network_changed(GNetworkMonitor*, gboolean available, PageRecovery* self) {
    if (!available || self->failed_address_.empty()) return;
    console::info("The network is back; trying " + console::shown_address(self->failed_address_) + " again");
    self->backoff_.reset();
    self->retry();
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, PageRecovery* self) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (self->own_page_pending_) {
      self->own_page_pending_ = false;
      return;
    }
    // A real page answered: whatever failed before is over.
    g_object_set_data(G_OBJECT(self->view_), OWN_PAGE_ADDRESS_KEY, nullptr);
    if (self->retry_source_) g_source_remove(self->retry_source_);
    self->retry_source_ = 0;
    self->failed_address_.clear();
    self->backoff_.reset();
  }

  GtkBox* content_;
  WebKitWebView* view_;
  std::string home_;
  ReloadLimiter reloads_;
  RetryBackoff backoff_;
  std::string failed_address_;  // set while the unreachable page is shown
  bool own_page_pending_ = false;
  bool tls_failed_ = false;
  guint retry_source_ = 0;
  guint hang_source_ = 0;
  GtkWidget* hang_bar_ = nullptr;
  gulong monitor_handler_ = 0;
};

}  // namespace

void attach_page_recovery(GtkWindow*, GtkBox* content, WebKitWebView* view, const std::string& home) {
  g_object_set_data_full(G_OBJECT(view), "velnor-page-recovery", new PageRecovery(content, view, home),
                         [](gpointer data) { delete static_cast<PageRecovery*>(data); });
}

}  // namespace velnor::shell::gtk
