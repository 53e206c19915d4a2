/*
 * Reads the arguments in order and lets the first one other than "--" decide the result, so
 * "--help x" shows the help while "x --help" is refused. The help and the refusals pass through
 * `i18n::tr`, so `i18n::init` has to run first for them to appear in the user's language.
 */
#include "main/command_line.hpp"

#include <string_view>

#include "config/app_config.hpp"
#include "i18n/i18n.hpp"

namespace velnor {

namespace {

constexpr std::string_view PROGRAM = "velnor";

// "--help" itself or an unambiguous start of it ("--h"): the two long options start differently.
bool names(std::string_view argument, std::string_view option) {
  // Three characters are the least, so a bare "--" names no option. "--ver" names "--version";
  // "--helpx" is longer than its option and names nothing.
  return argument.size() >= 3 && argument.size() <= option.size() && option.substr(0, argument.size()) == argument;
}

std::vector<std::string> help() {
  const std::string program(PROGRAM);
  return {i18n::format(i18n::tr("Usage: %s [OPTION]"), {program}),
          i18n::format(i18n::tr("Opens %s, the Velnor mind-map task manager, in a window of its own."),
                       {config::APP_CONFIG.frontend_location}),
          "",
          // TRANSLATORS: what the option --help does; the option's name stays as it is.
          std::string("  -h, --help     ") + i18n::tr("show this help and exit"),
          // TRANSLATORS: what the option --version does.
          std::string("      --version  ") + i18n::tr("show the version and exit")};
}

// `what` is an already translated text that takes the program's name first and the argument
// second; a translation may reorder them with "%2$s".
CommandLine refuse(const char* what, const std::string& argument) {
  const std::string program(PROGRAM);
  return {CommandLine::Action::refuse,
          {i18n::format(what, {program, argument}),
           i18n::format(i18n::tr("Try '%s --help' for more information."), {program})}};
}

}  // namespace

CommandLine read_command_line(std::span<const std::string> arguments) {
  bool options = true;
  for (const std::string& argument : arguments) {
    if (options && argument == "--") {
      // From here on nothing is read as an option, so "-- --help" is refused as an unexpected
      // argument, and so is a second "--".
      options = false;
    } else if (options && (argument == "-h" || names(argument, "--help"))) {
      return {CommandLine::Action::help, help()};
    } else if (options && names(argument, "--version")) {
      const auto& identity = config::APP_CONFIG.identity;
      return {CommandLine::Action::version, {std::string(identity.product_name) + " " + std::string(identity.version)}};
    } else if (options && argument.size() > 1 && argument[0] == '-') {
      return refuse(i18n::tr("%s: unrecognized option '%s'"), argument);
    } else {
      return refuse(i18n::tr("%s: unexpected argument '%s'"), argument);
    }
  }
  // Reached only with no arguments or a single "--".
  return {};
}

}  // namespace velnor
