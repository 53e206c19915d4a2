#include "shell/envelope.hpp"

#include <nlohmann/json.hpp>

namespace velnor::shell {

Expected<Envelope> read_envelope(std::string_view text, std::size_t max_payload_bytes) {
  const std::size_t room = max_payload_bytes * 6 + std::size_t{64} * 1024;
  if (text.size() > room)
    return fail("command call too large: at most " + std::to_string(max_payload_bytes) + " bytes");
  const nlohmann::json envelope = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!envelope.is_object()) return fail("malformed call");
  const auto member = [&](const char* name) -> const nlohmann::json& {
    static const nlohmann::json missing;
    const auto it = envelope.find(name);
    return it == envelope.end() ? missing : *it;
  };
  const nlohmann::json& origin = member("origin");
  const nlohmann::json& top = member("top");
  if (envelope.contains("started")) {
    if (member("started") != true || !origin.is_string() || !top.is_boolean()) return fail("malformed report");
    return Envelope(FrameReport{origin.get<std::string>(), top.get<bool>()});
  }
  const nlohmann::json& url = member("url");
  const nlohmann::json& payload = member("payload");
  if (!url.is_string() || !payload.is_string()) return fail("malformed call");
  auto page = url::Url::parse(url.get<std::string>());
  if (!page) return fail("malformed call");
  CallEnvelope call{*page, !origin.is_string() || origin.get<std::string>() != page->origin(),
                    top.is_boolean() && top.get<bool>(), payload.get<std::string>()};
  return Envelope(std::move(call));
}

Expected<Envelope> envelope_from_engine(std::string_view source, bool top_frame, bool says_opaque,
                                        std::optional<std::string> payload) {
  auto page = url::Url::parse(source);
  const std::string origin = says_opaque || !page ? "null" : std::string(page->origin());
  if (!payload) return Envelope(FrameReport{origin, top_frame});
  if (!page) return fail("malformed call");
  return Envelope(CallEnvelope{*page, origin != page->origin(), top_frame, std::move(*payload)});
}

}  // namespace velnor::shell
