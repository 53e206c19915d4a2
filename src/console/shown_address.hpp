// What a console line may show of an address. Lines go to the user's journal, which other
// programs can read, and addresses carry sign-in secrets: the provider sends tokens in the
// fragment, an authorisation code in the query, and a sign-in's return address names its value.
// So every address a line shows passes through here: the fragment is never shown, nor credentials
// before the host, nor a sign-in's value in the path (after "/auth/callback/" or
// "/auth/complete/"), nor the value of a query parameter whose name speaks of a secret (a token, a
// code, a key, a signature, a session ...), a state or a return address.
#pragma once
#include <string>
#include <string_view>

namespace velnor::console {

// "https://velnor.app/app?code=abc#access_token=x" -> "https://velnor.app/app?code=<hidden>#<hidden>".
// Works on any text, a URL or not.
std::string shown_address(std::string_view address);

// For an address that is not a valid URL, nothing of which can be told apart from a secret:
// "of 120 bytes".
std::string shown_invalid_address(std::string_view address);

}  // namespace velnor::console
