// What the window's top document may be, and which addresses may sign the window in. The
// allow-list says what the web view may load at all, frames included; the top document, which
// the user takes for the service (the window has no address bar), is held tighter: the service
// itself or one of the partners' exact sign-in hosts, never a partner domain's other hosts, where
// anyone's content is served. And an address that carries sign-in material (tokens, a sign-in's
// code) would sign the window into whichever account it names, so it is taken only from a
// sign-in.
#pragma once
#include <array>
#include <string_view>

#include "url/url.hpp"

namespace velnor::navigation {

// The service domain or a host below it (the allow-list's first two entries).
bool is_service_host(std::string_view host);

// Google's account sign-in host, Apple's sign-in host and the service's own Supabase project host,
// each exactly.
const std::array<std::string_view, 3>& signin_hosts();
bool is_signin_host(std::string_view host);

// An http or https address on the service or one of the sign-in hosts. Every other scheme
// (file:, data:, about:, blob: ...) and every other host, loopback included, is refused.
bool may_be_top_document(const url::Url& target);

// An address of the service that hands it a session: a fragment or query naming an access,
// refresh or provider token (the web application's authentication client reads both), or a
// `code` query on the service's sign-in return path (the path of the service URL, "/app").
// Names are compared as the page's URLSearchParams reads them: percent-decoded, "+" a space.
bool carries_signin_material(const url::Url& target);

}  // namespace velnor::navigation
