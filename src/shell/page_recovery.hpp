// A window left open for days meets crashes, hangs and lost networks. Whatever happens to the
// page, the window shows something the user can act on and comes back by itself when it can:
// - a web process that dies reloads the page (the service's root when it was on another site), at
//   most three times a minute, then shows the program's "page stopped" page;
// - a page that has not answered for 10 s gets the window's question, wait or reload, one at a
//   time;
// - a top document of the service or a sign-in host that cannot be loaded shows the program's
//   "cannot reach" page saying why, and is tried again after 2, 4, 8 ... 60 s, and at once when
//   the network comes back; a page that answers ends it all.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/engine.hpp"
#include "shell/loop.hpp"
#include "shell/program_loads.hpp"
#include "shell/recovery.hpp"

namespace velnor::shell {

// Why a page's web process is gone.
// `engine_updated`: the program closed the engine's view to start it again on an engine updated
// meanwhile, as the user agreed.
enum class PageGone { crashed, out_of_memory, stopped_by_program, engine_updated };

// Why a top document could not be loaded, as the engine says.
struct LoadFailure {
  enum class Kind {
    not_an_outage,  // left by the user or the program, refused, turned into a download
    tls,            // the secure connection could not be verified (never bypassed)
    name_not_found,
    refused,
    timed_out,
    no_network,
    other,
  };
  Kind kind = Kind::other;
  std::string detail;  // the engine's own words, for the console line and for `other`
};

// The plain words the "cannot reach" page says for `failure` at `host`.
std::string unreachable_reason(const LoadFailure& failure, const std::string& host);

// WebKit marks a web process unresponsive after a few seconds, WebView2 after a while; the user is
// asked only once it has stayed so this long.
inline constexpr std::chrono::seconds UNRESPONSIVE_GRACE{10};

class PageRecovery {
 public:
  PageRecovery(ProgramLoads& loads, Engine& engine, ViewWindow& window, Loop& loop, std::string home,
               const EngineTraits& traits);

  // `view_gone`: the engine lost its whole view with the page (WebView2's browser process).
  // `detail`: the engine's words for it, for the line.
  void page_gone(PageGone why, bool view_gone, std::string_view detail = {});
  // Only some frames' process ended: the engine shows its error page in them; nothing is loaded
  // again, as the page around them still works.
  void frame_gone(PageGone why, std::string_view detail);
  void unresponsive();
  void responsive();
  // The top document's load of `address` failed; true when the window shows the "cannot reach"
  // page for it (in place of whatever the engine would show).
  bool load_failed(const std::string& address, const LoadFailure& failure);
  void network_changed(bool available);
  // A real page committed (not one of the program's own).
  void page_committed();
  // The address the window shows, as the user sees it: the one an own page stands for.
  std::string shown_address() const;

 private:
  void hang_grace_over();
  void hang_answered(bool reload);
  void hang_watch();
  bool still_hung() const;
  void retry();

  ProgramLoads& loads_;
  Engine& engine_;
  ViewWindow& window_;
  Loop& loop_;
  const std::string home_;
  const EngineTraits traits_;
  ReloadLimiter reloads_;
  RetryBackoff backoff_;
  std::string failed_address_;  // set while the "cannot reach" page stands for it
  Timer retry_;
  Timer hang_grace_;
  std::optional<Clock::time_point> unresponsive_at_;  // the engine's last word that it is not answering
  std::unique_ptr<Shown> question_;
};

}  // namespace velnor::shell
