// What a page's call looks like on its way to the host. The page side of the bridge (ipc.js)
// raises the call; a relay the page cannot reach wraps it with what the engine says of the frame
// that made it and posts it to the host:
//   {"url": <the frame's address>, "origin": <its origin>, "top": <whether it is the top
//    document>, "payload": <the page's call, as JSON text>}
// and once per document, before the page's scripts run, says which site the frame is:
//   {"url", "origin", "top", "started": true}.
// Reading the envelope is the shell's; only carrying it across the engine's message channel is
// a backend's.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/expected.hpp"
#include "url/url.hpp"

namespace velnor::shell {

struct CallEnvelope {
  url::Url page;              // the calling frame's address
  bool opaque_origin = true;  // its origin is not its address's (a sandboxed frame)
  bool top_frame = false;
  std::string payload;
};

struct FrameReport {
  std::string origin;  // "null" for an opaque one
  bool top_frame = false;
};

using Envelope = std::variant<CallEnvelope, FrameReport>;

// `max_payload_bytes`: the most a call may weigh (the bridge's limit). The payload travels as a
// JSON string, where one byte takes at most six ("\u001f"); an envelope past that cannot carry a
// call the bridge would take, so it is not parsed at all.
Expected<Envelope> read_envelope(std::string_view text, std::size_t max_payload_bytes);

// The envelope for a message of a relay that runs in the page's own world (an engine without a
// world of the host's): the sending document's address (`source`) and whether it is the top
// document are the engine's word, never the message's. Of the message's own say only an origin of
// "null" (`says_opaque`) is taken, which can only lower what the frame may do. Without a
// `payload` it is the frame's report.
Expected<Envelope> envelope_from_engine(std::string_view source, bool top_frame, bool says_opaque,
                                        std::optional<std::string> payload);

}  // namespace velnor::shell
