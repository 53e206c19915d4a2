// The WebKit view of a window as its controller's engine, and WebKit's signals as the controller's
// calls: navigations and responses, new windows, loads and their failures, the relay's script
// messages, permission requests, web processes that die or hang, and the window's keys.
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "console/console.hpp"
#include "shell/gtk/window_care_gtk.hpp"

namespace velnor::shell::gtk {
namespace {

// The controller of a view, kept on the view for the signals of its downloads.
constexpr const char* CONTROLLER_KEY = "velnor-controller";
// What the view's signals reach, kept on the view until `disconnect_view`.
constexpr const char* SIGNALS_KEY = "velnor-view-signals";

struct ViewSignals {
  ViewController* controller;
  GtkWindowSide* side;
  GtkWindow* window;
  bool tls_failed = false;  // the failure about to be reported is a certificate's
};

ViewSignals& signals_of(gpointer data) { return *static_cast<ViewSignals*>(data); }

std::string text_of(const char* text) { return text ? text : ""; }

// What WebKit says of a navigation. It does not say which frame a navigation is for, nor, for a
// redirect, which load it redirects: the view's main resource is the top document's pending load
// while there is one (its address the one the redirect leaves), else the document shown; the
// response (`on_response`) settles it from the top load's own requests.
NavigationEvent navigation_of(WebKitWebView* view, WebKitNavigationAction* action, const std::string& address) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  NavigationCause cause = NavigationCause::other;
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: cause = NavigationCause::link; break;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      cause = g_strcmp0(webkit_uri_request_get_http_method(request), "GET") == 0 ? NavigationCause::form_get
                                                                                 : NavigationCause::form_post;
      break;
    default: break;
  }
  NavigationEvent event{.address = address,
                        .cause = cause,
                        .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
                        .redirect = webkit_navigation_action_is_redirect(action) != FALSE};
  if (event.redirect) {
    if (WebKitWebResource* main = webkit_web_view_get_main_resource(view))
      event.redirected_from = text_of(webkit_web_resource_get_uri(main));
  }
  return event;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  ViewController& controller = *signals_of(data).controller;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The first moment WebKit says whether a load is the top document's. What is taken here keeps
    // WebKit's own handling (a type it cannot show becomes a download).
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const std::string address =
        text_of(webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response)));
    const bool top = webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE;
    if (controller.on_response(address, top) == NavigationVerdict::proceed) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // new windows: `on_create`
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string address = text_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  switch (controller.on_navigation(navigation_of(view, action, address))) {
    case NavigationVerdict::proceed: webkit_policy_decision_use(decision); break;
    case NavigationVerdict::download: webkit_policy_decision_download(decision); break;
    case NavigationVerdict::cancel: webkit_policy_decision_ignore(decision); break;
  }
  return TRUE;
}

// The top document's pending load: each of its requests says what a redirect left. A resource may
// outlive the view's signals, so it finds them on the view, while they are there.
void on_top_request_sent(WebKitWebResource*, WebKitURIRequest*, WebKitURIResponse* redirected, WebKitWebView* view) {
  auto* signals = static_cast<ViewSignals*>(g_object_get_data(G_OBJECT(view), SIGNALS_KEY));
  if (!signals) return;
  if (!redirected) {
    signals->controller->on_top_request(std::nullopt);
    return;
  }
  signals->controller->on_top_request(text_of(webkit_uri_response_get_uri(redirected)));
}

void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*, gpointer data) {
  if (resource != webkit_web_view_get_main_resource(view)) return;
  signals_of(data).controller->on_top_load_started();
  g_signal_connect_object(resource, "sent-request", G_CALLBACK(on_top_request_sent), view, GConnectFlags(0));
}

// A page asks for a new window (window.open, a "_blank" link the services did not take). It never
// opens inside this program; returning null tells the page no window opened.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  signals_of(data).controller->on_new_window(
      text_of(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))),
      webkit_navigation_action_is_user_gesture(action) != FALSE);
  return nullptr;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  ViewController& controller = *signals_of(data).controller;
  switch (event) {
    case WEBKIT_LOAD_STARTED: controller.on_load_started(); break;
    case WEBKIT_LOAD_COMMITTED: controller.on_committed(); break;
    case WEBKIT_LOAD_FINISHED: controller.on_load_finished(); break;
    default: break;
  }
}

gboolean on_tls_errors(WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags, gpointer data) {
  signals_of(data).tls_failed = true;
  return FALSE;  // never bypassed: the load fails, and `on_load_failed` says why
}

LoadFailure failure_of(const GError* error, bool tls_failed) {
  using Kind = LoadFailure::Kind;
  Kind kind = Kind::other;
  if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
      error->domain == WEBKIT_DOWNLOAD_ERROR) {
    kind = Kind::not_an_outage;
  } else if (tls_failed || error->domain == G_TLS_ERROR) {
    kind = Kind::tls;
  } else if (error->domain == G_RESOLVER_ERROR) {
    kind = Kind::name_not_found;
  } else if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: kind = Kind::refused; break;
      case G_IO_ERROR_TIMED_OUT: kind = Kind::timed_out; break;
      case G_IO_ERROR_NETWORK_UNREACHABLE:
      case G_IO_ERROR_HOST_UNREACHABLE: kind = Kind::no_network; break;
      default: break;
    }
  }
  return {kind, error->message};
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  ViewSignals& signals = signals_of(data);
  const LoadFailure failure = failure_of(error, std::exchange(signals.tls_failed, false));
  return signals.controller->on_load_failed(failure, text_of(uri)) ? TRUE : FALSE;
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  PageGone why = PageGone::crashed;
  if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) why = PageGone::out_of_memory;
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) why = PageGone::stopped_by_program;
  signals_of(data).controller->on_page_gone(why);
}

void on_responsive_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  if (webkit_web_view_get_is_web_process_responsive(view))
    signals_of(data).controller->on_responsive();
  else
    signals_of(data).controller->on_unresponsive();
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
  // WebKit asks for the clipboard only when a page reads it during a user gesture, and does not
  // say which frame asked.
  const bool granted = signals_of(data).controller->on_permission(
      {.kind = permission_kind(request), .clipboard_read = WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) != 0});
  if (granted)
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_user_input(GtkWidget*, GdkEvent*, gpointer data) {
  signals_of(data).side->user_input();
  return FALSE;
}

// Runs after the window's own handling, which hands the key to the web view first. WebKit claims
// every key, asks the page, and sends back the ones the page left alone; those arrive here.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  return signals_of(data).controller->on_key(key_stroke_of(*event)) ? TRUE : FALSE;
}

// Before the window's own handling: WebKit takes Ctrl+Shift+A for its own "unselect" whatever the
// page does, so the About key never came back; it is the window's first.
gboolean on_key_press_first(GtkWidget*, GdkEventKey* event, gpointer data) {
  const KeyStroke press = key_stroke_of(*event);
  if (window_key_action(press, false) != KeyAction::about) return FALSE;
  return signals_of(data).controller->on_key(press) ? TRUE : FALSE;
}

// The script message's reply, and the context its value is made in, held until the answer.
class ScriptReply final : public PageReply {
 public:
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReply() override {
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void answer(const CommandResult& result) override {
    if (!result) {
      webkit_script_message_reply_return_error_message(reply_, result.error().c_str());
      return;
    }
    const std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
    g_autoptr(JSCValue) value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

// The relay's envelope (shell/envelope.hpp), from the isolated world of the frame that called.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto answer = std::make_unique<ScriptReply>(reply, jsc_value_get_context(message));
  if (!jsc_value_is_string(message)) {
    answer->answer(fail("malformed call"));
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(message);
  signals_of(data).controller->on_relay_message(text, std::move(answer));
  return TRUE;
}

void print_page(GtkWindow* window, WebKitWebView* view) {
  g_autoptr(WebKitPrintOperation) operation = webkit_print_operation_new(view);
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                     console::warn(std::string("Printing failed: ") + error->message);
                   }),
                   nullptr);
  webkit_print_operation_run_dialog(operation, window);
}

constexpr const char* INSPECTOR_OPEN = "velnor-inspector-open";

}  // namespace

// ---- the engine ----

// The WebKit view as the controller's engine: each operation one WebKit call.
class WebKitEngine final : public Engine {
 public:
  explicit WebKitEngine(const NativeWindow& native) : native_(native), view_(native.webview), window_(native.window) {}

  void navigate(const std::string& address) override { webkit_web_view_load_uri(view_, address.c_str()); }
  // Listed under the address that failed, while the page itself has no origin of the service's:
  // its buttons load that address, and it can call nothing the service's pages may call.
  void show_page(const std::string& html, const std::string& address) override {
    webkit_web_view_load_alternate_html(view_, html.c_str(), address.c_str(), nullptr);
  }
  void evaluate(std::string_view script) override { evaluate_in_page(view_, script); }
  void deliver_events(std::string_view deliveries) override;
  std::string address() const override { return text_of(webkit_web_view_get_uri(view_)); }
  void reload() override { webkit_web_view_reload(view_); }
  double zoom() const override { return webkit_web_view_get_zoom_level(view_); }
  void set_zoom(double level) override { webkit_web_view_set_zoom_level(view_, level); }
  bool print() override {
    print_page(window_, view_);
    return true;
  }
  bool find() override {
    if (!native_.content) return false;
    if (!find_bar_) find_bar_ = std::make_unique<FindBar>(native_);
    find_bar_->open();
    return true;
  }
  bool terminate_page() override {
    webkit_web_view_terminate_web_process(view_);  // reported by "web-process-terminated"
    return true;
  }
  bool restart() override { return false; }  // WebKit keeps its view when a web process goes
  Expected<bool> toggle_devtools() override;
  void edit(EditCommand command) override;

 private:
  const NativeWindow& native_;
  WebKitWebView* view_;
  GtkWindow* window_;
  std::unique_ptr<FindBar> find_bar_;  // made when first opened
};

// The deliveries reach the page as the argument of one unchanging function rather than inside a
// script of their own: the engine compiles that function once, not a script per event, and what
// the page sent is only ever data to JSON.parse.
void WebKitEngine::deliver_events(std::string_view deliveries) {
  static constexpr std::string_view BODY =
      "if (window.__VELNOR_EVENTS__) window.__VELNOR_EVENTS__.dispatch(JSON.parse(deliveries));";
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "deliveries", g_variant_new_string(std::string(deliveries).c_str()));
  // Held here, not left floating: the engine takes a reference of its own and never sinks a
  // floating one, which leaked the arguments of every delivery.
  g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(view_, BODY.data(), static_cast<gssize>(BODY.size()), arguments,
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The inspector needs the developer extras; they are switched on when first asked for.
Expected<bool> WebKitEngine::toggle_devtools() {
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  if (!webkit_settings_get_enable_developer_extras(settings))
    webkit_settings_set_enable_developer_extras(settings, TRUE);
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
  if (!g_object_get_data(G_OBJECT(inspector), "velnor-watched")) {
    g_object_set_data(G_OBJECT(inspector), "velnor-watched", GINT_TO_POINTER(1));
    g_signal_connect(inspector, "closed", G_CALLBACK(+[](WebKitWebInspector*, gpointer shown) {
                       g_object_set_data(G_OBJECT(shown), INSPECTOR_OPEN, nullptr);
                     }),
                     view_);
  }
  if (g_object_get_data(G_OBJECT(view_), INSPECTOR_OPEN)) {
    webkit_web_inspector_close(inspector);
    g_object_set_data(G_OBJECT(view_), INSPECTOR_OPEN, nullptr);
    return false;
  }
  webkit_web_inspector_show(inspector);
  g_object_set_data(G_OBJECT(view_), INSPECTOR_OPEN, GINT_TO_POINTER(1));
  return true;
}

void WebKitEngine::edit(EditCommand command) {
  const char* name = WEBKIT_EDITING_COMMAND_COPY;
  switch (command) {
    case EditCommand::copy: break;
    case EditCommand::cut: name = WEBKIT_EDITING_COMMAND_CUT; break;
    case EditCommand::paste: name = WEBKIT_EDITING_COMMAND_PASTE; break;
    case EditCommand::select_all: name = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
    case EditCommand::undo: name = WEBKIT_EDITING_COMMAND_UNDO; break;
    case EditCommand::redo: name = WEBKIT_EDITING_COMMAND_REDO; break;
  }
  webkit_web_view_execute_editing_command(view_, name);
}

std::unique_ptr<Engine> webkit_engine(const NativeWindow& native) { return std::make_unique<WebKitEngine>(native); }

void evaluate_in_page(WebKitWebView* view, std::string_view script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// ---- the signals ----

void connect_view(const NativeWindow& native, WebKitUserContentManager* content, ViewController& controller,
                  GtkWindowSide& side) {
  auto* signals = new ViewSignals{&controller, &side, native.window};
  WebKitWebView* view = native.webview;
  g_object_set_data_full(G_OBJECT(view), SIGNALS_KEY, signals,
                         [](gpointer data) { delete static_cast<ViewSignals*>(data); });
  g_object_set_data(G_OBJECT(view), CONTROLLER_KEY, &controller);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), signals);
  g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), signals);
  g_signal_connect(view, "create", G_CALLBACK(on_create), signals);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), signals);
  g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), signals);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), signals);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_terminated), signals);
  g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive_changed), signals);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), signals);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_user_input), signals);
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_user_input), signals);
  g_signal_connect(native.window, "key-press-event", G_CALLBACK(on_key_press_first), signals);
  g_signal_connect_after(native.window, "key-press-event", G_CALLBACK(on_key_press), signals);
  g_signal_connect(content, "script-message-with-reply-received::velnor", G_CALLBACK(on_script_message), signals);
}

void disconnect_view(const NativeWindow& native, WebKitUserContentManager* content) {
  WebKitWebView* view = native.webview;
  gpointer signals = g_object_get_data(G_OBJECT(view), SIGNALS_KEY);
  if (!signals) return;
  g_signal_handlers_disconnect_by_data(view, signals);
  g_signal_handlers_disconnect_by_data(native.window, signals);
  g_signal_handlers_disconnect_by_data(content, signals);
  g_object_set_data(G_OBJECT(view), CONTROLLER_KEY, nullptr);
  g_object_set_data(G_OBJECT(view), SIGNALS_KEY, nullptr);  // frees them
}

ViewController* controller_of(WebKitWebView* view) {
  return view ? static_cast<ViewController*>(g_object_get_data(G_OBJECT(view), CONTROLLER_KEY)) : nullptr;
}

}  // namespace velnor::shell::gtk
