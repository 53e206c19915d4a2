#include "shell/download_flow.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "console/console.hpp"
#include "i18n/i18n.hpp"
#include "shell/file_name.hpp"

namespace velnor::shell {
namespace {

// The program's text is UTF-8 on every platform; a path made from it reads it so.
std::filesystem::path path_of(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

DownloadFlow::DownloadFlow(std::shared_ptr<EngineDownload> download, ViewWindow& window, Loop& loop,
                           std::shared_ptr<desktop::Desktop> desktop, std::function<void(DownloadFlow*)> ended)
    : download_(std::move(download)),
      window_(window),
      loop_(loop),
      desktop_(std::move(desktop)),
      ended_(std::move(ended)) {}

DownloadFlow::~DownloadFlow() = default;

void DownloadFlow::choose_place(std::string_view name) {
  name_ = sanitize_file_name(name);
  // The dialog is shown from the loop, never inside the engine's event.
  const bool posted = loop_.post([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->over_) return;
    self->question_ = self->window_.ask_save_path(self->name_, [weak](std::optional<std::string> path) {
      if (auto flow = weak.lock()) flow->chosen(std::move(path));
    });
  });
  if (!posted) {
    over_ = true;
    download_->cancel();
    end();
  }
}

void DownloadFlow::chosen(std::optional<std::string> path) {
  question_.reset();
  if (over_) return;
  if (!path || path->empty()) {
    console::info("A download was cancelled");
    over_ = true;  // nothing was written: no place was ever given
    download_->cancel();
    end();
    return;
  }
  path_ = std::move(*path);
  std::error_code error;
  existed_ = std::filesystem::exists(path_of(path_), error);
  name_ = utf8_of(path_of(path_).filename());
  // The engine is told once: a second press before it has stopped the download (a double click)
  // does nothing more, as WebKit, told twice, crashed on its end.
  bar_ = window_.show_download(name_, [weak = weak_from_this()] {
    if (auto flow = weak.lock(); flow && !flow->over_ && !std::exchange(flow->cancelling_, true))
      flow->download_->cancel();
  });
  download_->save_to(path_);
}

void DownloadFlow::progress(double fraction) {
  if (bar_ && !over_) bar_->progress(fraction);
}

void DownloadFlow::finished() {
  if (over_) return;
  over_ = true;
  bar_.reset();
  console::info("Saved a download to " + path_);
  if (desktop_) {
    const std::string folder = utf8_of(path_of(path_).parent_path());
    desktop::DesktopNotification notice{.title = i18n::tr("Download finished"),
                                        .body = i18n::format(i18n::tr("%s is in %s."), {name_, folder}),
                                        .icon = "document-save",
                                        .click_label = i18n::tr("Show in folder")};
    notice.on_click = [weak = std::weak_ptr<desktop::Desktop>(desktop_), path = path_] {
      if (auto shown = weak.lock()) (void)shown->reveal_paths({path});
    };
    if (auto sent = desktop_->notify(notice); !sent)
      console::warn("Could not show the download notification: " + sent.error());
  }
  end();
}

void DownloadFlow::failed(std::string_view reason, bool by_user) {
  question_.reset();  // a dialog still open answers nothing more
  if (over_) return;
  over_ = true;
  // What a failure leaves is removed; a file the user chose to replace is left as it was.
  if (!path_.empty() && !existed_) {
    std::error_code error;
    std::filesystem::remove(path_of(path_), error);
  }
  const std::string because = reason.empty() ? std::string() : ": " + std::string(reason);
  console::info(std::string("A download ") + (by_user ? "was cancelled" : "failed" + because) +
                (path_.empty() ? "" : "; nothing was written to " + path_));
  // Left in the window until the user closes it: a failure must not pass unseen.
  if (bar_ && !by_user) {
    // The engine's words are in its language, the program's (see i18n::init).
    bar_->failed(reason.empty()
                     ? i18n::format(i18n::tr("%s could not be saved. Nothing was kept."), {name_})
                     : i18n::format(i18n::tr("%s could not be saved: %s. Nothing was kept."), {name_, reason}));
  }
  bar_.reset();
  end();
}

void DownloadFlow::end() {
  if (auto ended = std::exchange(ended_, nullptr)) ended(this);
}

}  // namespace velnor::shell
