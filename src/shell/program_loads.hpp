// What the program itself asked a view's engine to show: its own loads (the first page, the token
// hand-off, the reload after a crash, the retry of a page that failed) and its own pages (the
// service unreachable, the page stopped). No page can ask for either in the program's name, so the
// window's rules take them as the program's (`Navigation::by_program`), and the address an own
// page stands for is the one its buttons and the reload keys load.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "shell/engine.hpp"
#include "url/url.hpp"

namespace velnor::shell {

class ProgramLoads {
 public:
  explicit ProgramLoads(Engine& engine) : engine_(engine) {}

  // Loads `address` as the program's own, once the engine can (`ready`).
  void load(const std::string& address);
  // Shows one of the program's own pages standing for `address`.
  void show_own_page(const std::string& html, const std::string& address);
  // The engine lost its view: it is made again, then loads `address`, or shows `own_page_html`
  // standing for it where that is given.
  void restart_with(const std::string& address, const std::string& own_page_html = {});
  // The engine can load (its view made, or made again): what waits is done now.
  void ready();
  bool is_ready() const { return ready_; }
  // The reload keys: the address the own page stands for while it is shown, else the page again.
  void reload();

  // How a navigation of the top document (or of a frame the engine does not name) stands to what
  // the program asked for. `id`: the engine's navigation id, where it gives one.
  enum class Kind { page, program, own_page };
  Kind classify(const url::Url& target, bool redirect, std::optional<bool> top_frame, std::optional<std::uint64_t> id);
  // The top document committed; true when it is one of the program's own pages (or came before
  // one that is still to come), false when a real page answered.
  bool committed(std::optional<std::uint64_t> id);
  // While an own page is shown, the address it stands for; else empty.
  const std::string& own_page_address() const { return own_page_address_; }
  // Whether `target` is the address of the program's last own load: the engine that settles the
  // top document only at its response asks there.
  bool last_load_was(const url::Url& target) const { return !last_load_.empty() && target.href() == last_load_; }

 private:
  void carry_out(const std::string& address, const std::string& own_page_html);

  Engine& engine_;
  bool ready_ = false;
  struct Waiting {
    std::string address;
    std::string own_page_html;  // empty: a load
  };
  std::optional<Waiting> waiting_;
  std::optional<url::Url> asked_;  // asked, its navigation not yet seen
  std::string last_load_;
  std::string own_page_address_;
  bool own_page_pending_ = false;  // shown, not yet committed
  std::optional<std::uint64_t> own_page_navigation_;
};

}  // namespace velnor::shell
