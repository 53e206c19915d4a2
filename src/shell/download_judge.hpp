// Whose download is saved: only the service's own pages', judged by the frame that asked for it,
// never by the page the window shows around that frame.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "shell/page_frames.hpp"
#include "url/url.hpp"

namespace velnor::shell {

// What the engine's request for a download says about it.
struct DownloadRequest {
  const url::Url& address;
  std::optional<std::string_view> referer;     // its Referer header
  std::optional<std::string_view> fetch_site;  // its Sec-Fetch-Site header
};

// Whether the frame that asked for the download is one of the service's (`own_origin`), by what
// can tell it:
// - http(s): the Referer's origin. The engine writes it from the asking document's address; a
//   page can leave it out, never make it another site's. Without one, "Sec-Fetch-Site:
//   same-origin" says the asking document's origin is the address's own.
// - blob: the origin that made the blob, written in its address: only a document of that origin
//   can make one, and its content is that document's.
// - data: nothing in the request names the asker, so only while every frame of the page is the
//   service's (`frames`; null when the page is not known).
// Anything else is refused. The error says why, as it follows "Refused a download ".
Expected<void> judge_download(const DownloadRequest& request, std::string_view own_origin, const PageFrames* frames);

// The address as a console line shows it: a data: address by its media type, as it carries the
// whole file.
std::string shown_download_address(const url::Url& address);

}  // namespace velnor::shell
