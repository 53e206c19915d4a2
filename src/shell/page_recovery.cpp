#include "shell/page_recovery.hpp"

#include "console/console.hpp"
#include "console/shown_address.hpp"
#include "i18n/i18n.hpp"
#include "navigation/top_document.hpp"
#include "shell/own_page.hpp"

namespace velnor::embedded {
extern const std::string_view UNREACHABLE_PAGE;
extern const std::string_view PAGE_STOPPED_PAGE;
}  // namespace velnor::embedded

namespace velnor::shell {
namespace {

std::string same_origin_or_home(const std::string& shown, const std::string& home) {
  auto page = url::Url::parse(shown);
  auto root = url::Url::parse(home);
  if (page && root && page->origin() == root->origin() && root->origin() != "null") return std::string(page->href());
  return home;
}

const char* gone_words(PageGone why) {
  switch (why) {
    case PageGone::out_of_memory: return "ran out of memory";
    case PageGone::stopped_by_program: return "was stopped to reload it";
    case PageGone::engine_updated: return "was closed to start the updated web engine";
    case PageGone::crashed: break;
  }
  return "crashed";
}

// What the page-stopped page says of it; the program's own stops never reach that page.
const char* gone_reason(PageGone why) {
  switch (why) {
    case PageGone::out_of_memory: return i18n::tr("The page's web process ran out of memory.");
    case PageGone::engine_updated:
      return i18n::tr("The page's web process was closed to start the updated web engine.");
    case PageGone::stopped_by_program:
    case PageGone::crashed: break;
  }
  return i18n::tr("The page's web process crashed.");
}

}  // namespace

std::string unreachable_reason(const LoadFailure& failure, const std::string& host) {
  using i18n::format;
  using i18n::tr;
  switch (failure.kind) {
    case LoadFailure::Kind::tls:
      return format(tr("The secure connection to %s could not be verified, so Velnor did not open it. This can "
                       "happen on a network that intercepts connections, or when the computer's date is wrong."),
                    {host});
    case LoadFailure::Kind::name_not_found:
      return format(
          tr("The name %s could not be found. The computer may be offline, or its name service is not answering."),
          {host});
    case LoadFailure::Kind::refused:
      return format(tr("%s refused the connection. The service may be down for a moment."), {host});
    case LoadFailure::Kind::timed_out: return format(tr("%s did not answer in time."), {host});
    case LoadFailure::Kind::no_network:
      return format(tr("This computer is not connected to a network that reaches %s."), {host});
    case LoadFailure::Kind::not_an_outage:
    case LoadFailure::Kind::other: break;
  }
  // The engine's own words, in its language (the program's: see i18n::init).
  return format(tr("Loading %s failed: %s"), {host, failure.detail});
}

PageRecovery::PageRecovery(ProgramLoads& loads, Engine& engine, ViewWindow& window, Loop& loop, std::string home,
                           const EngineTraits& traits)
    : loads_(loads),
      engine_(engine),
      window_(window),
      loop_(loop),
      home_(std::move(home)),
      traits_(traits),
      retry_(loop),
      hang_grace_(loop) {}

std::string PageRecovery::shown_address() const {
  return loads_.own_page_address().empty() ? engine_.address() : loads_.own_page_address();
}

void PageRecovery::page_gone(PageGone why, bool view_gone, std::string_view detail) {
  responsive();  // a page that is gone hangs no more
  const std::string target = same_origin_or_home(shown_address(), home_);
  const std::string words = std::string("The page's web process ") + gone_words(why);
  const std::string said = detail.empty() ? words : words + " (" + std::string(detail) + ")";
  // A reload the user chose is always carried out; only the automatic ones are limited.
  if (why == PageGone::stopped_by_program || why == PageGone::engine_updated || reloads_.allow(loop_.now())) {
    console::info(said + "; loading " + console::shown_address(target) + " again");
    if (view_gone)
      loads_.restart_with(target);
    else
      loads_.load(target);
    return;
  }
  console::info(said + " again; showing the page-stopped page for " + console::shown_address(target));
  const std::string page = fill_page(embedded::PAGE_STOPPED_PAGE, {{"why", gone_reason(why)}, {"address", target}});
  if (view_gone)
    loads_.restart_with(target, page);
  else
    loads_.show_own_page(page, target);
}

void PageRecovery::frame_gone(PageGone why, std::string_view detail) {
  console::info(std::string("A web process of some of the page's frames ") + gone_words(why) +
                (detail.empty() ? "" : " (" + std::string(detail) + ")") +
                "; those frames show the engine's error page, and the page is not loaded again");
}

// ---- a page that stopped answering ----

void PageRecovery::unresponsive() {
  unresponsive_at_ = loop_.now();
  if (question_ || hang_grace_.pending()) return;  // one question at a time
  hang_grace_.start(UNRESPONSIVE_GRACE, [this] { hang_grace_over(); });
}

void PageRecovery::responsive() {
  unresponsive_at_.reset();
  hang_grace_.stop();
  question_.reset();
}

// An engine that repeats its word while the page hangs has said nothing for a while once the page
// answers again.
bool PageRecovery::still_hung() const {
  if (!unresponsive_at_) return false;
  return !traits_.repeats_unresponsive || loop_.now() - *unresponsive_at_ < UNRESPONSIVE_GRACE;
}

void PageRecovery::hang_grace_over() {
  if (!still_hung() || question_) return;
  console::info("The page has not answered for " + std::to_string(UNRESPONSIVE_GRACE.count()) +
                " s; asking to wait or reload");
  // A page whose process hangs cannot show another page, so the question is the window's own.
  question_ = window_.ask_wait_or_reload(i18n::tr("The page is not responding. Wait for it, or reload it?"),
                                         [this](bool reload) { hang_answered(reload); });
  // An engine that never says the page answers again says it by falling silent: the question then
  // goes by itself, as it does where the engine says so.
  if (traits_.repeats_unresponsive) hang_grace_.start(UNRESPONSIVE_GRACE, [this] { hang_watch(); });
}

void PageRecovery::hang_watch() {
  if (!question_) return;
  if (still_hung()) {
    hang_grace_.start(UNRESPONSIVE_GRACE, [this] { hang_watch(); });
    return;
  }
  console::info("The page answers again; its question is withdrawn");
  responsive();
}

void PageRecovery::hang_answered(bool reload) {
  hang_grace_.stop();
  question_.reset();
  if (reload) {
    unresponsive_at_.reset();
    // Stopped, its process is reported gone and the page loaded again; an engine that cannot stop
    // it loads it again over it.
    if (!engine_.terminate_page()) loads_.reload();
    return;
  }
  if (still_hung()) hang_grace_.start(UNRESPONSIVE_GRACE, [this] { hang_grace_over(); });  // asked again
}

// ---- a page that could not be loaded ----

bool PageRecovery::load_failed(const std::string& address, const LoadFailure& failure) {
  if (failure.kind == LoadFailure::Kind::not_an_outage) return false;
  auto failed = url::Url::parse(address);
  // A page the window's top may not show is not retried there either.
  if (!failed || !navigation::may_be_top_document(*failed)) return false;
  failed_address_ = std::string(failed->href());
  const auto pause = backoff_.next_pause();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause).count();
  console::info("Cannot reach " + console::shown_address(failed_address_) + " (" + failure.detail +
                "); trying again in " + std::to_string(seconds) + " s");
  const std::string why = unreachable_reason(failure, std::string(failed->hostname()));
  loads_.show_own_page(fill_page(embedded::UNREACHABLE_PAGE, {{"why", why}, {"address", failed_address_}}),
                       failed_address_);
  retry_.start(std::chrono::duration_cast<std::chrono::milliseconds>(pause), [this] { retry(); });
  return true;
}

void PageRecovery::retry() {
  if (failed_address_.empty()) return;
  retry_.stop();
  loads_.load(failed_address_);
}

void PageRecovery::network_changed(bool available) {
  if (!available || failed_address_.empty()) return;
  console::info("The network is back; trying " + console::shown_address(failed_address_) + " again");
  backoff_.reset();
  retry();
}

void PageRecovery::page_committed() {
  retry_.stop();
  failed_address_.clear();
  backoff_.reset();
}

}  // namespace velnor::shell
