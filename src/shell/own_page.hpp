// The program's own pages (page stopped, service unreachable) are HTML files built into the
// program with "{{name}}" placeholders; this fills them, in the user's language. Every value is
// escaped for HTML text and attributes, so an address or an error message can never become markup.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velnor::shell {

std::string escape_html(std::string_view text);

// Replaces each "{{key}}" of `page` with the escaped value, each "{{tr:English words}}" with their
// translation (i18n::tr: the marks are in the catalogues as the callback page's are) and "{{lang}}"
// with the language they are in; a placeholder without a value is left out, so an unfilled page
// shows no braces.
std::string fill_page(std::string_view page, const std::vector<std::pair<std::string, std::string>>& values);

}  // namespace velnor::shell
