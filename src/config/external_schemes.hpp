// The one rule for what leaves the window: an address of these kinds (web pages, mail, phone
// numbers) may be handed to the system's default program; nothing else ever is. The opener's
// URL scope, the shell's open pattern, the link handlers' page scripts and the backend's
// new-window handling are all derived from this list.
#pragma once
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace velnor::config {

// How each kind of address begins, as a URL serialiser writes it.
inline constexpr std::string_view EXTERNAL_ADDRESS_PREFIXES[] = {"http://", "https://", "mailto:", "tel:"};

// "https://" -> "https".
constexpr std::string_view scheme_of_prefix(std::string_view prefix) { return prefix.substr(0, prefix.find(':')); }

// Whether a URL scheme (lower case, without the colon) is one of the kinds that may leave.
constexpr bool is_external_scheme(std::string_view scheme) {
  for (std::string_view prefix : EXTERNAL_ADDRESS_PREFIXES)
    if (scheme_of_prefix(prefix) == scheme) return true;
  return false;
}

// `address` as it may be handed to the desktop: a mailto: address loses its "attach" and
// "attachment" fields (any case, escaped or not), which some mail programs take as local files
// to attach; anything else, and every other field, is left exactly as it was. Every address
// leaving the program passes through this (Desktop::open_uri on each platform).
std::string without_mail_attachments(std::string_view address);

// What a desktop may hand its default program for `uri`: the address of one of the kinds that may
// leave (its scheme, the text before its first ":", any case), without a mail address's
// attachments; else why it does not leave. Every platform's `Desktop::open_uri` asks this first
// and hands over nothing else (a platform may write it more strictly still).
Expected<std::string> address_for_desktop(std::string_view uri);

static_assert(is_external_scheme("https") && is_external_scheme("tel") && !is_external_scheme("file") &&
              !is_external_scheme("http:"));

}  // namespace velnor::config
