#include "shell/download_judge.hpp"

#include "console/shown_address.hpp"

namespace velnor::shell {
namespace {

// The origin of a Referer, or nothing when it is not an address (the engine sends only
// addresses; a bare origin is what a page's policy may leave of one).
std::optional<std::string> referer_origin(std::string_view referer) {
  auto parsed = url::Url::parse(referer);
  if (!parsed) return std::nullopt;
  std::string origin = parsed->origin();
  if (origin == "null") return std::nullopt;
  return origin;
}

const char* const CANNOT_TELL = ", so the frame that asked cannot be told";

}  // namespace

Expected<void> judge_download(const DownloadRequest& request, std::string_view own_origin, const PageFrames* frames) {
  const std::string_view scheme = request.address.scheme();
  std::string asker;
  if (scheme == "http" || scheme == "https") {
    if (request.referer) {
      if (auto origin = referer_origin(*request.referer)) asker = *origin;
    } else if (request.fetch_site == "same-origin") {
      asker = request.address.origin();
    }
    if (asker.empty()) return fail("started by a frame that cannot be told");
  } else if (scheme == "blob") {
    asker = request.address.origin();
  } else if (scheme == "data") {
    if (!frames) return fail(std::string("started in a page that is not known") + CANNOT_TELL);
    if (auto own = frames->only_own(); !own) return fail("started while " + own.error() + CANNOT_TELL);
    return {};
  } else {
    return fail("of an address of another kind (" + std::string(scheme) + ":)");
  }
  if (asker != own_origin) return fail("started by " + (asker == "null" ? std::string("an opaque origin") : asker));
  return {};
}

std::string shown_download_address(const url::Url& address) {
  const std::string_view href = address.href();
  if (address.scheme() != "data") return console::shown_address(href);
  const std::size_t comma = href.find(',');
  return std::string(href.substr(0, comma)) + ",…";
}

}  // namespace velnor::shell
