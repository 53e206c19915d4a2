#include "shell/view_controller.hpp"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "console/startup_trace.hpp"
#include "shell/download_judge.hpp"
#include "shell/permission_rule.hpp"
#include "shell/zoom.hpp"

namespace velnor::shell {
std::string start_address(const config::AppConfig& config, const config::WindowConfig& window) {
  std::string start(config.frontend_location);
  if (window.page != "index.html") start += window.page;
  return start;
}

ViewController::ViewController(const config::WindowConfig& window_config, Engine& engine, ViewWindow& window,
                               const EngineTraits& traits, const ViewServices& services, WindowStateKeeper* keeper)
    : window_config_(window_config),
      label_(window_config.label),
      engine_(engine),
      window_(window),
      traits_(traits),
      services_(services),
      keeper_(keeper),
      home_(services.config->frontend_location),
      home_origin_(url::Url::parse(home_) ? url::Url::parse(home_)->origin() : std::string()),
      loads_(engine),
      recovery_(loads_, engine, window, *services.loop, home_, traits_),
      frames_(home_origin_),
      alive_(std::make_shared<ViewController*>(this)) {}

ViewController::~ViewController() { *alive_ = nullptr; }

void ViewController::start() {
  // Asked for as soon as the engine can, so that its processes start and the request goes out
  // while the window system shows the window.
  loads_.load(start_address(*services_.config, window_config_));
  if (loads_.is_ready())
    startup_trace::mark("first load requested");
  else
    first_load_waits_ = true;
}

void ViewController::on_ready() {
  // The zoom the page had when the window last closed; a view made again after its engine lost
  // it has the one it had.
  if (keeper_ && keeper_->zoom() != 1.0) engine_.set_zoom(keeper_->zoom());
  loads_.ready();
  if (std::exchange(first_load_waits_, false)) startup_trace::mark("first load requested");
}

// ---- navigation ----

// The engine's reading of an address and ours can differ at the edges; one we cannot read is
// neither judged nor followed, and the line says why it went nowhere (nothing of it, as nothing
// of it can be told apart from a secret).
std::optional<url::Url> ViewController::parse_or_refuse(std::string_view address) const {
  auto target = url::Url::parse(address);
  if (!target) console::warn("Refused an address that is not a valid URL, " + console::shown_invalid_address(address));
  return target;
}

NavigationVerdict ViewController::on_navigation(const NavigationEvent& event) {
  auto target = parse_or_refuse(event.address);
  if (!target) return NavigationVerdict::cancel;
  Navigation navigation{.target = *target,
                        .cause = event.cause,
                        .user_gesture = event.user_gesture,
                        .redirect = event.redirect,
                        .top_frame = event.top_frame};
  switch (loads_.classify(*target, event.redirect, event.top_frame, event.id)) {
    case ProgramLoads::Kind::own_page: return NavigationVerdict::proceed;
    case ProgramLoads::Kind::program:
      // The program's, not the user's: an engine may call its own loads the user's (WebView2).
      navigation.by_program = true;
      navigation.cause = NavigationCause::other;
      navigation.user_gesture = false;
      break;
    case ProgramLoads::Kind::page: break;
  }
  if (event.redirect) {
    if (event.redirected_from) {
      navigation.redirected_from = url::Url::parse(*event.redirected_from);
    } else if (event.id) {
      if (auto before = top_navigations_.find(*event.id); before != top_navigations_.end())
        navigation.redirected_from = url::Url::parse(before->second);
    }
  }
  switch (services_.policy->decide(*this, navigation, engine_.address())) {
    case NavigationAction::proceed:
      if (event.top_frame == true && event.id) top_navigations_[*event.id] = target->href();
      // A frame the engine names counts from its navigation, whatever its relay says or leaves unsaid.
      if (event.top_frame == false) frames_.started(target->origin(), false);
      return NavigationVerdict::proceed;
    case NavigationAction::download:
      if (traits_.saves_navigations) return NavigationVerdict::download;
      // An export's link carries the download attribute, which starts a download without a
      // navigation; the engine cannot turn this one into one.
      console::info("Refused to show an export in the window: " + shown_download_address(*target));
      return NavigationVerdict::cancel;
    case NavigationAction::cancel_and_open_outside:
      open_externally(navigation.target);
      return NavigationVerdict::cancel;
    case NavigationAction::cancel: break;
  }
  return NavigationVerdict::cancel;
}

NavigationVerdict ViewController::on_response(std::string_view address, bool top_frame) {
  auto target = parse_or_refuse(address);
  if (!target) return NavigationVerdict::cancel;
  Navigation response{.target = *target, .top_frame = top_frame};
  if (top_frame) {
    response.redirect = top_left_.has_value();
    response.redirected_from = top_left_;
    response.by_program = !response.redirect && loads_.last_load_was(*target);
  }
  return services_.policy->decide_response(response) == NavigationAction::proceed ? NavigationVerdict::proceed
                                                                                  : NavigationVerdict::cancel;
}

void ViewController::on_top_load_started() { top_left_.reset(); }

void ViewController::on_top_request(std::optional<std::string_view> redirected_from) {
  top_left_.reset();
  if (redirected_from) top_left_ = url::Url::parse(*redirected_from);
}

void ViewController::on_new_window(std::string_view address, bool user_gesture) {
  auto target = parse_or_refuse(address);
  if (!target) return;
  const NewWindowRequest request{std::move(*target), user_gesture, window_.since_user_input()};
  if (services_.policy->opens_outside(*this, request)) open_externally(request.target);
}

void ViewController::open_externally(const url::Url& target) {
  const std::string href(target.href());
  if (!services_.desktop) {
    console::warn("Nothing opens addresses outside the program; dropped " + console::shown_address(href));
    return;
  }
  if (auto opened = services_.desktop->open_uri(href); !opened)
    console::warn("Could not open " + console::shown_address(href) + ": " + opened.error());
}

// ---- the top document's load ----

void ViewController::run_page_load_hooks(LoadPhase phase) {
  auto page = url::Url::parse(engine_.address());
  if (!page) return;  // a failed load finishes with no address
  const PageLoadEvent load{*page, phase};
  for (const Extension& ext : *services_.extensions)
    if (ext.on_page_load) ext.on_page_load(*this, load);
}

void ViewController::on_load_started() { run_page_load_hooks(LoadPhase::started); }

void ViewController::on_committed(std::optional<std::uint64_t> navigation_id, bool error_page) {
  static bool traced = false;
  if (!std::exchange(traced, true)) startup_trace::mark("first load committed");
  ++document_;
  // Nothing is known of the new document's frames until they start.
  frames_.committed();
  if (services_.new_document) services_.new_document(label_);
  if (!loads_.committed(navigation_id) && !error_page) recovery_.page_committed();
}

void ViewController::on_load_finished(std::optional<std::uint64_t> navigation_id) {
  static bool traced = false;
  if (!std::exchange(traced, true)) startup_trace::mark("first load finished");
  if (navigation_id) top_navigations_.erase(*navigation_id);
  run_page_load_hooks(LoadPhase::finished);
}

bool ViewController::on_load_failed(const LoadFailure& failure, std::string_view address,
                                    std::optional<std::uint64_t> navigation_id) {
  std::string failed(address);
  if (navigation_id) {
    // Only a top navigation the rules let through can fail to load; the rest were refused.
    if (auto it = top_navigations_.find(*navigation_id); it != top_navigations_.end()) {
      if (failed.empty()) failed = it->second;
      top_navigations_.erase(it);
    }
  }
  return !failed.empty() && recovery_.load_failed(failed, failure);
}

// ---- page calls ----

std::size_t ViewController::max_message_bytes() const { return services_.bridge->limits().max_bytes; }

void ViewController::on_relay_message(std::string_view text, std::unique_ptr<PageReply> reply) {
  on_page_message(read_envelope(text, max_message_bytes()), std::move(reply));
}

// The envelope says which frame called, from what the engine vouches for; the top document's
// origin is what its own report said, so a frame is answered only inside a page of the service's.
void ViewController::on_page_message(Expected<Envelope> envelope, std::unique_ptr<PageReply> reply) {
  if (!envelope) {
    if (reply) reply->answer(fail(envelope.error()));
    return;
  }
  if (const auto* report = std::get_if<FrameReport>(&*envelope)) {
    frames_.started(report->origin, report->top_frame);
    if (reply) reply->answer(Json(nullptr));
    return;
  }
  const auto& call = std::get<CallEnvelope>(*envelope);
  // Each window carries one web view, under the window's label.
  const Caller caller{label_, label_, call.page, call.opaque_origin, call.top_frame, frames_.top_origin()};
  Answer result = services_.bridge->handle(call.payload, caller);
  if (result.ready()) {
    answer(std::move(reply), document_, result.result());
    return;
  }
  if (!services_.workers) {
    answer(std::move(reply), document_, std::move(result).settle());
    return;
  }
  // The reply travels with the work but is let go only on the loop, where the engine's objects
  // live; should the program end first it is never let go, as nobody is left to answer.
  PageReply* held = reply.release();
  services_.workers->run(
      [work = std::move(result.later().work), alive = alive_, held, document = document_]() -> WorkerPool::Task {
        return [step = work(), alive, held, document] {
          std::unique_ptr<PageReply> reply(held);
          if (ViewController* self = *alive) self->answer(std::move(reply), document, step());
        };
      });
}

// An answer for a document the view has left behind is dropped: its page is gone.
void ViewController::answer(std::unique_ptr<PageReply> reply, std::uint64_t document, const CommandResult& result) {
  if (reply && document == document_) reply->answer(result);
}

// ---- what else the page and the engine ask ----

// Never a prompt: the rule (shell/permission_rule.hpp) answers, and a refusal is written down.
bool ViewController::on_permission(const PermissionAsk& ask) {
  const std::string page = engine_.address();
  auto judged = judge_permission({ask.clipboard_read, page, ask.asker}, home_origin_, &frames_);
  if (judged) return true;
  const std::string_view asker = ask.asker && !ask.asker->empty() ? *ask.asker : std::string_view(page);
  console::info("Refused a permission request (" + std::string(ask.kind) + ") from " + console::shown_address(asker) +
                (judged.error().empty() ? "" : ": " + judged.error()));
  return false;
}

std::weak_ptr<DownloadFlow> ViewController::on_download(const DownloadAsk& ask,
                                                        std::shared_ptr<EngineDownload> download) {
  auto target = url::Url::parse(ask.address);
  if (!target) {
    console::info("Refused a download of an address that is not a valid URL, " +
                  console::shown_invalid_address(ask.address));
    download->cancel();
    return {};
  }
  DownloadRequest request{*target, std::nullopt, std::nullopt};
  const std::string page = engine_.address();
  if (ask.headers) {
    request.referer = ask.headers->referer;
    request.fetch_site = ask.headers->fetch_site;
  } else if (frames_.only_own()) {
    // The engine names neither the asking frame nor its headers: while every frame of the page
    // is the service's, whichever asked is, and the page's address stands for its Referer.
    request.referer = page;
  }
  if (auto judged = judge_download(request, home_origin_, &frames_); !judged) {
    console::info("Refused a download " + judged.error() + ": " + shown_download_address(*target));
    download->cancel();
    return {};
  }
  auto flow = std::make_shared<DownloadFlow>(
      std::move(download), window_, *services_.loop, services_.desktop,
      [this](DownloadFlow* over) { std::erase_if(downloads_, [over](const auto& f) { return f.get() == over; }); });
  downloads_.push_back(flow);
  return flow;
}

KeyAction ViewController::key_action(const KeyStroke& press) const {
  return window_key_action(press, window_config_.zoom_hotkeys);
}

bool ViewController::on_key(const KeyStroke& press) {
  switch (window_key_action(press, window_config_.zoom_hotkeys)) {
    case KeyAction::none: return false;
    case KeyAction::zoom_in: zoom_to(next_zoom(engine_.zoom(), true)); return true;
    case KeyAction::zoom_out: zoom_to(next_zoom(engine_.zoom(), false)); return true;
    case KeyAction::zoom_reset: zoom_to(1.0); return true;
    case KeyAction::reload: loads_.reload(); return true;
    case KeyAction::print: return engine_.print();
    case KeyAction::full_screen: return window_.toggle_full_screen();
    case KeyAction::find: return engine_.find();
    case KeyAction::close_window:
      if (!window_config_.closable) return false;  // a window that may not close keeps the key for the page
      window_.close();
      return true;
    case KeyAction::quit:
      if (!services_.quit) return false;
      services_.quit();
      return true;
    case KeyAction::about: window_.show_about(about_program(*services_.config, services_.desktop)); return true;
  }
  return false;
}

void ViewController::zoom_to(double level) {
  engine_.set_zoom(level);
  if (keeper_) keeper_->zoom_changed(level);
}

void ViewController::on_page_gone(PageGone why, bool view_gone, std::string_view detail) {
  recovery_.page_gone(why, view_gone, detail);
}
void ViewController::on_frame_gone(PageGone why, std::string_view detail) { recovery_.frame_gone(why, detail); }
void ViewController::on_unresponsive() { recovery_.unresponsive(); }
void ViewController::on_responsive() { recovery_.responsive(); }
void ViewController::on_network_changed(bool available) { recovery_.network_changed(available); }

// ---- WebView ----

void ViewController::evaluate_script(std::string_view script) { engine_.evaluate(script); }
std::string ViewController::address() const { return engine_.address(); }
void ViewController::deliver_events(std::string_view deliveries) { engine_.deliver_events(deliveries); }
void ViewController::navigate(const url::Url& target) { loads_.load(std::string(target.href())); }
void ViewController::bring_forward() { window_.bring_forward(); }

}  // namespace velnor::shell
