// The GTK 3 + WebKitGTK backend of the web-view shell: windows, web views, the extensions'
// hooks, new-window handling and the transport that carries page calls to the bridge.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/worker_pool.hpp"
#include "config/external_schemes.hpp"
#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "console/startup_trace.hpp"
#include "shell/backend.hpp"
#include "shell/bridge.hpp"
#include "shell/envelope.hpp"
#include "shell/gtk/heap_report_gtk.hpp"
#include "shell/gtk/instance_gtk.hpp"
#include "shell/gtk/loop_queue.hpp"
#include "shell/gtk/native_window.hpp"
#include "shell/gtk/window_care_gtk.hpp"
#include "shell/gtk/window_state_gtk.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/window_state.hpp"

namespace velnor::embedded {
extern const std::string_view RELAY_SCRIPT;
extern const std::string_view IPC_SCRIPT;
}  // namespace velnor::embedded

namespace velnor::shell {
namespace {

using gtk::NativeWindow;

// The window a web view belongs to, kept on the view for the signals of its resources.
constexpr const char* WINDOW_KEY = "velnor-window";
// The address the program last asked the view to load (a C string), until its navigation comes.
constexpr const char* ASKED_KEY = "velnor-asked";

// The isolated world the relay runs in, and the name of its message handler.
constexpr const char* RELAY_WORLD = "velnor";
constexpr const char* RELAY_HANDLER = "velnor";

// What this backend does whatever it is given: it injects no content security policy, freezes
// no prototype, puts no ready-made host object into pages and binds no zoom keys. The program's
// configuration states each of these; it must state what really happens.
constexpr bool INJECTS_CSP = false;
constexpr bool FREEZES_PROTOTYPE = false;
constexpr bool GLOBAL_HOST_API = false;
static_assert(config::APP_CONFIG.security.csp.has_value() == INJECTS_CSP,
              "the configuration's content security policy is not what the backend injects");
static_assert(config::APP_CONFIG.security.freeze_prototype == FREEZES_PROTOTYPE,
              "the configuration's freeze_prototype is not what the backend does");
static_assert(config::APP_CONFIG.security.global_host_api == GLOBAL_HOST_API,
              "the configuration's global_host_api is not what the backend does");

// Ends the process at once: worker threads may be anywhere, so nothing is torn down in order.
[[noreturn]] void exit_now(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

class GtkBackend;

// A window as the hooks see it (a web view), holding the native parts the built-in areas use.
struct Window : WebView {
  NativeWindow native;
  GtkBackend* backend = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  std::chrono::steady_clock::time_point last_user_input{};
  // The address the program itself last had loaded (`gtk::load_as_program`).
  std::string program_load;
  // The address the top document's pending load last left by a redirect, if it came by one.
  std::optional<url::Url> top_left;

  std::string_view label() const override { return native.label; }
  void evaluate_script(std::string_view script) override { gtk::evaluate_in_page(native.webview, script); }
  void navigate(const url::Url& target) override { gtk::load_as_program(native.webview, std::string(target.href())); }
  void bring_forward() override { present(native.window); }
  std::string address() const override {
    const char* shown = webkit_web_view_get_uri(native.webview);
    return shown ? shown : "";
  }
  void deliver_events(std::string_view deliveries) override {
    static constexpr std::string_view BODY =
        "if (window.__VELNOR_EVENTS__) window.__VELNOR_EVENTS__.dispatch(JSON.parse(deliveries));";
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&args, "{sv}", "deliveries", g_variant_new_string(std::string(deliveries).c_str()));
    // Held here, not left floating: the engine takes a reference of its own and never sinks a
    // floating one, which leaked the arguments of every delivery.
    g_autoptr(GVariant) arguments = g_variant_ref_sink(g_variant_builder_end(&args));
    webkit_web_view_call_async_javascript_function(native.webview, BODY.data(), static_cast<gssize>(BODY.size()),
                                                   arguments, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // As if the user had picked the window in the task switcher.
  static void present(GtkWindow* w) {
    gtk_window_deiconify(w);
    guint32 now = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // With no time of the user's own, a window manager that prevents focus stealing keeps the
    // focus where it is; the X server's current time is that of the request just made.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w)); gdk && GDK_IS_X11_WINDOW(gdk))
      now = gdk_x11_get_server_time(gdk);
#endif
    gtk_window_present_with_time(w, now);
  }
};

// The handle's shared core: tasks are queued to the GLib main context, which is thread-safe.
class GtkCore : public detail::AppCore {
 public:
  explicit GtkCore(GtkBackend* backend) : backend_(backend) {}
  bool post(std::function<void()> task) override { return queue_.post(std::move(task)); }
  WebView* webview(std::string_view label) override;
  void stop() { queue_.close(); }

 private:
  GtkBackend* backend_;
  gtk::LoopQueue queue_;
};

class GtkBackend final : public Backend {
 public:
  explicit GtkBackend(AppSpec spec) : spec_(std::move(spec)), core_(std::make_shared<GtkCore>(this)) {
    context_ = make_web_context(spec_.context.config->identity.identifier);
    startup_trace::mark("web context created");
    gtk::attach_downloads(context_, std::string(spec_.context.config->frontend_location), spec_.desktop);
    std::vector<HostService> services = std::move(spec_.services);
    for (auto& builtin : gtk::builtin_services(directory_, *spec_.context.config))
      services.push_back(std::move(builtin));
    bridge_ = std::make_unique<Bridge>(spec_.context.permissions, spec_.context.config->frontend_location,
                                       std::move(services), AppHandle(core_));
    startup_trace::mark("host services built");
    set_default_icon();
    startup_trace::mark("icons set");
  }

  [[noreturn]] void run() override {
    const config::WindowConfig& conf = spec_.context.config->window;
    if (conf.create_at_start) {
      if (auto created = create_window(conf); !created) {
        console::write_line(stderr, "Failed to setup app: " + created.error());
        exit_now(101);
      }
    }
    if (spec_.setup) {
      if (auto ok = spec_.setup(AppHandle(core_)); !ok) {
        console::write_line(stderr, "Failed to setup app: " + ok.error());
        exit_now(101);
      }
      spec_.setup = nullptr;  // one-shot: release what it holds
    }
    gtk::on_instance_activated([this] { present_windows(); });
    gtk::report_heap_on_request();
    gtk_main();
    exit_now(0);
  }

  Window* find_window(std::string_view label) {
    check_loop_thread();
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }

  // The deliveries reach the page as the argument of one unchanging function rather than inside
  // a script of their own: the engine compiles that function once, not a script per event, and
  // what the page sent is only ever data to JSON.parse.
 private:
  static WebKitWebContext* make_web_context(std::string_view identifier) {
    const std::string id(identifier);
    g_autofree char* data_dir = g_build_filename(g_get_user_data_dir(), id.c_str(), nullptr);
    g_autofree char* cache_dir = g_build_filename(g_get_user_cache_dir(), id.c_str(), nullptr);
    g_autoptr(WebKitWebsiteDataManager) data =
        webkit_website_data_manager_new("base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    startup_trace::mark("web context made");
    g_autofree char* cookies = g_build_filename(data_dir, "cookies.sqlite", nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context), cookies,
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    startup_trace::mark("cookie storage set");
    // The web process shows pages from the network; keep it in its sandbox.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    gtk::apply_desktop_preferences(context);
    return context;
  }

  // The default icon first (the window system's small one), then every larger size we carry.
  void set_default_icon() {
    GList* icons = nullptr;
    const Icon& icon = spec_.context.default_icon;
    if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
      icons = g_list_append(icons, gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                            icon.height, icon.width * 4, nullptr, nullptr));
    }
    for (std::string_view png : spec_.context.larger_icons) {
      g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      const bool read =
          loader && gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
          gdk_pixbuf_loader_close(loader, nullptr);
      if (GdkPixbuf* pixbuf = read ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
        icons = g_list_append(icons, g_object_ref(pixbuf));
    }
    if (icons) gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }

  // A later launch handed over to this copy: its window comes forward.
  void present_windows() {
    for (auto& [label, window] : windows_) window->bring_forward();
  }

  WebKitUserContentManager* make_content_manager(Window* window) {
    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    auto add_script = [&](std::string_view source, WebKitUserContentInjectedFrames frames, const char* world) {
      std::string text(source);
      WebKitUserScript* script =
          world ? webkit_user_script_new_for_world(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                   world, nullptr, nullptr)
                : webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                         nullptr);
      webkit_user_content_manager_add_script(ucm, script);
      webkit_user_script_unref(script);
    };
    // Every frame gets the primitive and the relay, so a call from any frame is answered and
    // judged by that frame's own address; the services' scripts serve the top document.
    add_script(embedded::RELAY_SCRIPT, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, RELAY_WORLD);
    add_script(embedded::IPC_SCRIPT, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, nullptr);
    if (!bridge_->page_script().empty())
      add_script(bridge_->page_script(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, nullptr);

    g_signal_connect(ucm, "script-message-with-reply-received::velnor", G_CALLBACK(on_script_message), window);
    webkit_user_content_manager_register_script_message_handler_with_reply(ucm, RELAY_HANDLER, RELAY_WORLD);
    return ucm;
  }

  WebKitSettings* make_settings(const config::WindowConfig& conf) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, conf.javascript);
    // Pages may ask for new windows without a gesture of their own making; `on_create` lets
    // one through only shortly after a real user input, and never into this program.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Every document the view shows is loaded afresh, so each of its frames reports which site
    // it is (`PageFrames`); one brought back from the back-forward cache would not start again.
    webkit_settings_set_enable_page_cache(settings, FALSE);
    // Accelerated compositing draws through GL. With no GPU that GL is Mesa's software
    // rasteriser, on the CPU like plain painting, yet it costs the web process some 70 MB and
    // delays the first paint. Where a GPU is there, WebKit's default keeps scrolling, zooming
    // and CSS transforms of a large map on the GPU, and WebGL available.
    if (!gtk::gpu_available())
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
  }

  Expected<void> create_window(const config::WindowConfig& conf) {
    auto window = std::make_unique<Window>();
    window->backend = this;
    window->native.label = std::string(conf.label);

    GtkWidget* toplevel = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!toplevel) return fail("the window could not be created");
    GtkWindow* gtk_window = GTK_WINDOW(toplevel);
    gtk_window_set_title(gtk_window, std::string(conf.title).c_str());
    gtk_window_set_default_size(gtk_window, static_cast<int>(conf.inner_size.width),
                                static_cast<int>(conf.inner_size.height));
    GdkGeometry limits{};
    limits.min_width = static_cast<int>(conf.min_inner_size.width);
    limits.min_height = static_cast<int>(conf.min_inner_size.height);
    int hints = GDK_HINT_MIN_SIZE;
    if (conf.max_inner_size) {
      limits.max_width = static_cast<int>(conf.max_inner_size->width);
      limits.max_height = static_cast<int>(conf.max_inner_size->height);
      hints |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(gtk_window, nullptr, &limits, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(gtk_window, conf.resizable);
    gtk_window_set_decorated(gtk_window, conf.decorations);
    gtk_window_set_deletable(gtk_window, conf.closable);
    gtk_window_set_keep_above(gtk_window, conf.always_on_top);
    gtk_window_set_keep_below(gtk_window, conf.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(gtk_window, conf.skip_taskbar);
    gtk_window_set_accept_focus(gtk_window, conf.focusable);
    gtk_window_set_focus_on_map(gtk_window, conf.focus);
    if (conf.centered) gtk_window_set_position(gtk_window, GTK_WIN_POS_CENTER);
    if (conf.maximized) gtk_window_maximize(gtk_window);
    if (conf.fullscreen) gtk_window_fullscreen(gtk_window);
    const auto& identity = spec_.context.config->identity;
    gtk::keep_window_state(gtk_window, window_state_path(identity.identifier, identity.product_name), limits.min_width,
                           limits.min_height);

    window->content_manager = make_content_manager(window.get());
    g_autoptr(WebKitSettings) settings = make_settings(conf);
    startup_trace::mark("window built");
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings", settings,
                                              "user-content-manager", window->content_manager, nullptr));
    startup_trace::mark("web view created");
    if (!view) return fail("the web view could not be created");

    window->native.window = gtk_window;
    window->native.webview = WEBKIT_WEB_VIEW(view);
    window->native.view = window.get();
    window->native.content = GTK_BOX(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_box_pack_end(window->native.content, view, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(toplevel), GTK_WIDGET(window->native.content));

    Window* w = window.get();
    g_object_set_data(G_OBJECT(view), WINDOW_KEY, w);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(view, "resource-load-started", G_CALLBACK(on_resource_load_started), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(on_create), w);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_user_input), w);
    g_signal_connect(view, "key-press-event", G_CALLBACK(on_user_input), w);
    g_signal_connect(toplevel, "destroy", G_CALLBACK(on_destroy), w);
    const std::string home(spec_.context.config->frontend_location);
    gtk::attach_page_recovery(gtk_window, w->native.content, w->native.webview, home);
    gtk::attach_window_keys(gtk_window, w->native.webview, conf.zoom_hotkeys);
    gtk::attach_page_frames(w->native.webview, home);
    gtk::attach_permission_policy(w->native.webview, home);

    std::string label = w->native.label;
    windows_.emplace(label, std::move(window));
    directory_.add(w->native);
    core_->window_opened(label);

    // "index.html" stands for the frontend location itself: the window opens the root.
    // The load is asked for before the window is shown, so the web and network processes start
    // and the request goes out while the window system maps the window.
    std::string start(spec_.context.config->frontend_location);
    if (conf.page != "index.html") start += conf.page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), start.c_str());
    startup_trace::mark("first load requested");

    if (conf.visible) gtk_widget_show_all(toplevel);
    if (conf.visible && conf.focus) gtk_window_present(gtk_window);
    startup_trace::mark("window shown");
    return {};
  }

  // WebKit's reading of an address and ours can differ at the edges; one we cannot read is
  // neither judged nor followed, and the line says why it went nowhere.
  static std::optional<url::Url> parse_request_uri(const char* uri) {
    auto target = url::Url::parse(uri ? uri : "");
    if (!target)
      console::warn("Refused an address that is not a valid URL, " + console::shown_invalid_address(uri ? uri : ""));
    return target;
  }

  static std::optional<url::Url> parse_quietly(const char* uri) { return url::Url::parse(uri ? uri : ""); }

  // What the program asked for is taken once, when its navigation comes. While one of the
  // program's own pages is shown, the address it stands for is the program's too: its Try again
  // button loads it, and no other document is there to ask.
  static bool asked_by_program(WebKitWebView* view, const url::Url& target) {
    auto* asked = static_cast<const char*>(g_object_get_data(G_OBJECT(view), ASKED_KEY));
    if (asked && url::Url::parse(asked) == target) {
      g_object_set_data(G_OBJECT(view), ASKED_KEY, nullptr);
      return true;
    }
    auto* own_page = static_cast<const char*>(g_object_get_data(G_OBJECT(view), gtk::OWN_PAGE_ADDRESS_KEY));
    return own_page && url::Url::parse(own_page) == target;
  }

  // What WebKit says of a navigation, for the shell's rules. It does not say which frame a
  // navigation is for, nor, for a redirect, which load it redirects: the view's main resource is
  // the top document's pending load while there is one (its address the one the redirect
  // leaves), else the document shown, so a frame's redirect is taken as leaving the service's
  // page; the response (`on_response`) settles it from the top load's own requests.
  static std::optional<Navigation> navigation_of(WebKitWebView* view, WebKitNavigationAction* action, Window& window) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    auto target = parse_request_uri(webkit_uri_request_get_uri(request));
    if (!target) return std::nullopt;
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
    Navigation navigation{.target = std::move(*target),
                          .cause = cause,
                          .user_gesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
                          .redirect = webkit_navigation_action_is_redirect(action) != FALSE};
    if (navigation.redirect) {
      if (WebKitWebResource* main = webkit_web_view_get_main_resource(view))
        navigation.redirected_from = parse_quietly(webkit_web_resource_get_uri(main));
    } else if (cause == NavigationCause::other && asked_by_program(view, navigation.target)) {
      navigation.by_program = true;
      window.program_load = navigation.target.href();
    }
    return navigation;
  }

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   Window* window) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
      return on_response(WEBKIT_RESPONSE_POLICY_DECISION(decision), window);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;  // new windows: `on_create`
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    auto navigation = navigation_of(view, action, *window);
    if (!navigation) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    const char* shown = webkit_web_view_get_uri(view);
    switch (window->backend->policy_.decide(*window, *navigation, shown ? shown : "")) {
      case NavigationAction::proceed: webkit_policy_decision_use(decision); break;
      case NavigationAction::download: webkit_policy_decision_download(decision); break;
      case NavigationAction::cancel_and_open_outside:
        window->backend->open_externally(navigation->target);
        webkit_policy_decision_ignore(decision);
        break;
      case NavigationAction::cancel: webkit_policy_decision_ignore(decision); break;
    }
    return TRUE;
  }

  // The first moment WebKit says whether a load is the top document's. What is not answered
  // here keeps WebKit's own handling (a type it cannot show becomes a download).
  static gboolean on_response(WebKitResponsePolicyDecision* decision, Window* window) {
    const bool top = webkit_response_policy_decision_is_main_frame_main_resource(decision) != FALSE;
    auto target =
        parse_request_uri(webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(decision)));
    if (target) {
      Navigation response{.target = std::move(*target), .top_frame = top};
      if (top) {
        response.redirect = window->top_left.has_value();
        response.redirected_from = window->top_left;
        response.by_program = !response.redirect && response.target.href() == window->program_load;
      }
      if (window->backend->policy_.decide_response(response) == NavigationAction::proceed) return FALSE;
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
  }

  // The top document's pending load: each of its requests says what a redirect left.
  static void on_resource_load_started(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest*, gpointer) {
    if (resource != webkit_web_view_get_main_resource(view)) return;
    if (auto* window = static_cast<Window*>(g_object_get_data(G_OBJECT(view), WINDOW_KEY))) window->top_left.reset();
    g_signal_connect_object(resource, "sent-request", G_CALLBACK(on_top_request_sent), view, GConnectFlags(0));
  }

  static void on_top_request_sent(WebKitWebResource*, WebKitURIRequest*, WebKitURIResponse* redirected,
                                  WebKitWebView* view) {
    auto* window = static_cast<Window*>(g_object_get_data(G_OBJECT(view), WINDOW_KEY));
    if (!window) return;
    window->top_left.reset();
    if (redirected) window->top_left = parse_quietly(webkit_uri_response_get_uri(redirected));
  }

  // A page asks for a new window (window.open, a "_blank" link the services did not take).
  // It never opens inside this program; returning null tells the page no window opened.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, Window* window) {
    auto target = parse_request_uri(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    if (!target) return nullptr;
    const NewWindowRequest request{std::move(*target), webkit_navigation_action_is_user_gesture(action) != FALSE,
                                   std::chrono::steady_clock::now() - window->last_user_input};
    if (window->backend->policy_.opens_outside(*window, request)) window->backend->open_externally(request.target);
    return nullptr;
  }

  void open_externally(const url::Url& target) {
    const std::string href(target.href());
    if (!spec_.desktop) {
      console::warn("Nothing opens addresses outside the program; dropped " + console::shown_address(href));
      return;
    }
    if (auto opened = spec_.desktop->open_uri(href); !opened)
      console::warn("Could not open " + console::shown_address(href) + ": " + opened.error());
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, Window* window) {
    trace_first_load(event);
    // A new top document: its frames report once it starts, after this.
    if (event == WEBKIT_LOAD_COMMITTED) {
      if (PageFrames* frames = gtk::page_frames(view)) frames->committed();
    }
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
    const char* uri = webkit_web_view_get_uri(view);
    auto page = url::Url::parse(uri ? uri : "");
    if (!page) return;  // a failed load finishes with no address
    PageLoadEvent load{*page, event == WEBKIT_LOAD_STARTED ? LoadPhase::started : LoadPhase::finished};
    for (const Extension& ext : window->backend->spec_.extensions)
      if (ext.on_page_load) ext.on_page_load(*window, load);
  }

  static void trace_first_load(WebKitLoadEvent event) {
    static bool committed = false, finished = false;
    if (event == WEBKIT_LOAD_COMMITTED && !committed) {
      committed = true;
      startup_trace::mark("first load committed");
    } else if (event == WEBKIT_LOAD_FINISHED && !finished) {
      finished = true;
      startup_trace::mark("first load finished");
    }
  }

  static gboolean on_user_input(GtkWidget*, GdkEvent*, Window* window) {
    window->last_user_input = std::chrono::steady_clock::now();
    return FALSE;
  }

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    Window* window) {
    Answer answer = window->backend->dispatch(*window, message);
    JSCContext* js = jsc_value_get_context(message);
    if (answer.ready()) {
      send_reply(reply, js, answer.result());
      return TRUE;
    }
    // The reply and the context its value is made in are held until the work is done. If the
    // program ends first they are never let go: nobody is left to answer.
    webkit_script_message_reply_ref(reply);
    g_object_ref(js);
    window->backend->workers_.run([work = std::move(answer.later().work), reply, js]() -> WorkerPool::Task {
      return [step = work(), reply, js] {
        send_reply(reply, js, step());
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
      };
    });
    return TRUE;
  }

  static void send_reply(WebKitScriptMessageReply* reply, JSCContext* js, const CommandResult& result) {
    if (result) {
      std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
      g_autoptr(JSCValue) value = jsc_value_new_string(js, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
    } else {
      webkit_script_message_reply_return_error_message(reply, result.error().c_str());
    }
  }

  // The relay's envelope (shell/envelope.hpp) carries the calling frame's address, origin and
  // whether it is the top document, never taken from the page's own call.
  Answer dispatch(Window& window, JSCValue* message) {
    if (!jsc_value_is_string(message)) return fail("malformed call");
    g_autofree char* text = jsc_value_to_string(message);
    auto envelope = read_envelope(text, bridge_->limits().max_bytes);
    if (!envelope) return fail(envelope.error());
    if (const auto* report = std::get_if<FrameReport>(&*envelope)) {
      if (PageFrames* frames = gtk::page_frames(window.native.webview))
        frames->started(report->origin, report->top_frame);
      return Json(nullptr);
    }
    const auto& call = std::get<CallEnvelope>(*envelope);
    const PageFrames* frames = gtk::page_frames(window.native.webview);
    // Each window carries one web view, under the window's label.
    const Caller caller{window.native.label, window.native.label,
                        call.page,           call.opaque_origin,
                        call.top_frame,      frames ? std::string_view(frames->top_origin()) : std::string_view()};
    return bridge_->handle(call.payload, caller);
  }

  static void on_destroy(GtkWidget*, Window* window) {
    g_object_set_data(G_OBJECT(window->native.webview), WINDOW_KEY, nullptr);
    GtkBackend* self = window->backend;
    std::string label = window->native.label;
    self->core_->window_closed(label);
    self->directory_.remove(label);
    self->windows_.erase(label);
    if (self->windows_.empty()) {
      self->core_->stop();
      exit_now(0);
    }
  }

  // The windows are the loop's alone: a task that reaches them from another thread is a task
  // that should have been posted. Every build says so where it happens (a comparison of two
  // thread ids, on calls that are never hot).
  void check_loop_thread() const {
    if (std::this_thread::get_id() != loop_thread_)
      console::warn("The window directory was used off the event loop's thread");
  }

  // The thread that builds the backend is the one that runs the loop (Application::run).
  const std::thread::id loop_thread_ = std::this_thread::get_id();
  AppSpec spec_;
  NavigationPolicy policy_{spec_.extensions, spec_.context.config->frontend_location};
  std::shared_ptr<GtkCore> core_;
  WebKitWebContext* context_ = nullptr;
  builtin::WindowDirectory directory_;  // what the built-in areas see of windows_
  std::unique_ptr<Bridge> bridge_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
  // Two threads, as many as the machines we run on have cores to spare; eight calls held at
  // most, the largest a page can send being 16 MiB.
  WorkerPool workers_{[core = core_](WorkerPool::Task task) { return core->post(std::move(task)); }, 2, 8};
};

WebView* GtkCore::webview(std::string_view label) { return backend_->find_window(label); }

}  // namespace

void gtk::load_as_program(WebKitWebView* view, const std::string& address) {
  g_object_set_data_full(G_OBJECT(view), ASKED_KEY, g_strdup(address.c_str()), g_free);
  webkit_web_view_load_uri(view, address.c_str());
}

void gtk::evaluate_in_page(WebKitWebView* view, std::string_view script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Expected<std::unique_ptr<Backend>> make_backend(AppSpec spec) {
  // The window's class and application id are the program's own, so docks and task switchers
  // match the window with its launcher (StartupWMClass) and icon.
  const std::string app_id(spec.context.config->identity.identifier);
  g_set_prgname(app_id.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = g_getenv("DISPLAY");
    return fail(std::string("failed to initialize GTK: cannot open display ") + (display ? display : "(none)"));
  }
  startup_trace::mark("gtk initialised");
  gdk_set_program_class(app_id.c_str());
  return std::unique_ptr<Backend>(std::make_unique<GtkBackend>(std::move(spec)));
}

}  // namespace velnor::shell
