#include "shell/program_loads.hpp"

namespace velnor::shell {

void ProgramLoads::load(const std::string& address) {
  if (!ready_) {
    waiting_ = Waiting{address, {}};
    return;
  }
  carry_out(address, {});
}

void ProgramLoads::show_own_page(const std::string& html, const std::string& address) {
  if (!ready_) {
    waiting_ = Waiting{address, html};
    return;
  }
  carry_out(address, html);
}

void ProgramLoads::restart_with(const std::string& address, const std::string& own_page_html) {
  waiting_ = Waiting{address, own_page_html};
  ready_ = false;
  if (!engine_.restart()) ready();  // an engine that keeps its view loads there at once
}

void ProgramLoads::ready() {
  ready_ = true;
  if (auto waiting = std::exchange(waiting_, std::nullopt)) carry_out(waiting->address, waiting->own_page_html);
}

void ProgramLoads::carry_out(const std::string& address, const std::string& own_page_html) {
  if (!own_page_html.empty()) {
    own_page_address_ = address;
    own_page_pending_ = true;
    own_page_navigation_.reset();
    engine_.show_page(own_page_html, address);
    return;
  }
  asked_ = url::Url::parse(address);
  engine_.navigate(address);
}

void ProgramLoads::reload() {
  if (!own_page_address_.empty())
    load(own_page_address_);
  else
    engine_.reload();
}

ProgramLoads::Kind ProgramLoads::classify(const url::Url& target, bool redirect, std::optional<bool> top_frame,
                                          std::optional<std::uint64_t> id) {
  if (redirect || top_frame == false) return Kind::page;
  // The own page itself: an engine shows a string as a document of no site (about:, data:), or
  // under the address it stands for.
  if (own_page_pending_ &&
      (target.scheme() == "about" || target.scheme() == "data" || target.href() == own_page_address_)) {
    own_page_navigation_ = id;
    return Kind::own_page;
  }
  // What the program asked for is taken once, when its navigation comes.
  if (asked_ && *asked_ == target) {
    asked_.reset();
    last_load_ = target.href();
    return Kind::program;
  }
  // While an own page is shown the address it stands for is the program's too: its button loads
  // it, and no other document is there to ask.
  if (!own_page_address_.empty() && target.href() == own_page_address_) {
    last_load_ = target.href();
    return Kind::program;
  }
  return Kind::page;
}

bool ProgramLoads::committed(std::optional<std::uint64_t> id) {
  if (own_page_pending_) {
    if (!id || own_page_navigation_ == id) {
      own_page_pending_ = false;
      own_page_navigation_.reset();
      return true;
    }
    // An earlier navigation's document, with the own page still to come.
    if (!own_page_navigation_) return true;
  }
  // A real page answered.
  own_page_pending_ = false;
  own_page_navigation_.reset();
  own_page_address_.clear();
  return false;
}

}  // namespace velnor::shell
