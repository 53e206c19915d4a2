// A download the rules took (`judge_download`), from there on: saved where the user says in the
// save dialog (the page's name only as a suggestion, made safe), its progress in the window, a
// notification when the file is there that shows it in the file manager, and a failure shown in
// the window that leaves no partial file. The engine's glue reports what its download does; the
// flow asks the window and the engine for the rest.
#pragma once
#include <memory>
#include <string>
#include <string_view>

#include "desktop/desktop.hpp"
#include "shell/engine.hpp"
#include "shell/loop.hpp"

namespace velnor::shell {

class DownloadFlow : public std::enable_shared_from_this<DownloadFlow> {
 public:
  // `ended` runs once the flow is over, whichever way (the controller lets it go then).
  DownloadFlow(std::shared_ptr<EngineDownload> download, ViewWindow& window, Loop& loop,
               std::shared_ptr<desktop::Desktop> desktop, std::function<void(DownloadFlow*)> ended);
  ~DownloadFlow();

  // The engine asks where to save it, suggesting `name` (the page's or the server's).
  void choose_place(std::string_view name);
  void progress(double fraction);
  void finished();
  // `reason`: the engine's words, if it says any; `by_user`: the user cancelled it.
  void failed(std::string_view reason, bool by_user);

 private:
  void chosen(std::optional<std::string> path);
  void end();

  std::shared_ptr<EngineDownload> download_;
  ViewWindow& window_;
  Loop& loop_;
  std::shared_ptr<desktop::Desktop> desktop_;
  std::function<void(DownloadFlow*)> ended_;
  std::string name_;
  std::string path_;      // the file chosen (UTF-8)
  bool existed_ = false;  // it was there before: the user replaces it
  bool over_ = false;
  bool cancelling_ = false;  // the bar's Cancel has asked the engine to stop
  std::unique_ptr<Shown> question_;
  std::unique_ptr<DownloadBar> bar_;
};

}  // namespace velnor::shell
