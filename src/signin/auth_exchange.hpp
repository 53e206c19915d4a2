// What the auth callback server answers, as a function of what it has read of a request and of
// the sign-in under way: no sockets, no clock, no output. The connection (auth_server.cpp) only
// reads, asks here, carries the decision out and writes, so every rule of the exchange is here
// and can be tried request by request.
//
// "/auth/callback..." is the callback page, in Spanish or English as the browser prefers (Spanish
// when it asks for neither). "/auth/complete/<value>" is a completion: taken only
// from the callback page this server served (its Host and Origin, and Sec-Fetch-Site when sent),
// only with the value of the sign-in the program started, once, and only as a fragment
// ("#access_token=...") or an authorisation code ("?code=..."). Anything else gets 404.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "signin/pending_signin.hpp"

namespace velnor::signin {

enum class Route { callback, complete, not_found };

// Chosen by the raw request-target alone: its first 14 bytes, compared byte for byte.
Route route_for(std::string_view target);

// The callback page's language for a browser that sent these Accept-Language values: "es" or "en".
std::string_view callback_page_language(const std::vector<std::string_view>& accept_languages);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// A completion's body is what the hand-off appends to the service URL, so it may only ever add
// a fragment or the code's query there: empty, "#" and a fragment, or "?code=" and the code
// (URL-safe characters and percent escapes, nothing after it). Always valid UTF-8.
bool is_completion_body(std::string_view body);

// What the server has read of one request: the parts an answer depends on.
struct AuthRequest {
  std::string_view target;  // the raw request-target
  // Every value each of these headers was sent with, in order (a repeated one is suspect).
  std::vector<std::string_view> hosts;
  std::vector<std::string_view> origins;
  std::vector<std::string_view> fetch_sites;  // Sec-Fetch-Site
  // The body, for a completion the server read it for (see `screen`); empty otherwise.
  std::string_view body;
  // Every Accept-Language value, in order: the callback page's language.
  std::vector<std::string_view> accept_languages = {};
};

// What to do with a request whose head has arrived.
struct Screening {
  // Read the body before answering: a completion that passed every check of its head. Any
  // other request is answered on its head and its body, if any, is never read.
  bool read_body = false;
  // It carries the value of the sign-in under way: the connection is not made to give way to
  // newcomers. Says nothing to the client.
  bool carries_signin = false;
};

Screening screen(const AuthRequest& head, std::uint16_t port, CompletionGate& gate);

struct AuthHeader {
  std::string_view name;
  std::string_view value;
};

// The answer and what comes with it.
struct AuthOutcome {
  unsigned status = 404;
  std::vector<AuthHeader> headers;  // Content-Type first; the HTTP layer adds length and date
  std::string_view body;            // a constant of the program
  // The connection may serve another request after this one (refusals end it).
  bool keep_alive = true;
  std::optional<std::string> hand_off;  // a completion taken: onto the hand-off channel
  std::optional<std::string> log_line;  // one console line for standard output, never a secret
};

// The answer to a whole request (its body read if `screen` said so). A completion that carries
// the pending sign-in's value and a well-formed body takes that sign-in (`gate.take`), so this
// is to be called once per request.
AuthOutcome respond(const AuthRequest& request, std::uint16_t port, CompletionGate& gate);

}  // namespace velnor::signin
