#include "config/external_schemes.hpp"

#include <algorithm>
#include <cctype>

#include "url/percent.hpp"

namespace velnor::config {
namespace {

// A field's name percent-decoded and in lower case ("%41ttach" and "ATTACH" are "attach").
std::string field_name(std::string_view field) {
  const std::string_view name = field.substr(0, field.find('='));
  std::string out = url::percent_decode(name);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Mail programs differ in what they trim; none takes spaces around a name as part of it.
  const auto first = out.find_first_not_of(" \t");
  const auto last = out.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

bool is_attachment_field(std::string_view field) {
  const std::string name = field_name(field);
  return name == "attach" || name == "attachment";
}

}  // namespace

std::string without_mail_attachments(std::string_view address) {
  constexpr std::string_view MAILTO = "mailto:";
  const bool is_mail = address.size() >= MAILTO.size() &&
                       std::equal(MAILTO.begin(), MAILTO.end(), address.begin(),
                                  [](char a, char b) { return std::tolower(static_cast<unsigned char>(b)) == a; });
  const auto question = address.find('?');
  if (!is_mail || question == std::string_view::npos) return std::string(address);
  // A "#" is no end of the fields to every mail program, so none is looked for.
  std::string_view fields = address.substr(question + 1);
  // Fields are separated by "&"; some programs also split on ";", so a field either way counts.
  // The fields kept keep the separators they had.
  std::string kept;
  bool any = false;
  char before = '&';
  while (true) {
    const auto end = fields.find_first_of("&;");
    const std::string_view field = fields.substr(0, end);
    if (!is_attachment_field(field)) {
      if (any) kept += before;
      kept.append(field);
      any = true;
    }
    if (end == std::string_view::npos) break;
    before = fields[end];
    fields.remove_prefix(end + 1);
  }
  std::string out(address.substr(0, question));
  if (any && !kept.empty()) out.append("?").append(kept);
  return out;
}

Expected<std::string> address_for_desktop(std::string_view uri) {
  std::string scheme(uri.substr(0, std::min(uri.find(':'), uri.size())));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme.size() == uri.size() || !is_external_scheme(scheme))
    return fail("could not open address: only web, mail and phone addresses leave the program");
  return without_mail_attachments(uri);
}

}  // namespace velnor::config
