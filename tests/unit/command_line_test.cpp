// The command line: --help and --version answered, anything else refused with status 2, and the
// window started only when nothing was asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/command_line.hpp"
#include "velnor/build_settings.hpp"

namespace velnor {
namespace {

using Action = CommandLine::Action;

CommandLine read(std::vector<std::string> arguments) { return read_command_line(arguments); }

TEST(CommandLineTest, AnswersHelpAndVersion) {
  for (const char* help : {"--help", "-h", "--he", "--h"}) {
    const CommandLine asked = read({help});
    EXPECT_EQ(asked.action, Action::help) << help;
    ASSERT_GE(asked.lines.size(), 4u) << help;
    EXPECT_EQ(asked.lines[0], "Usage: velnor [OPTION]");
    EXPECT_NE(asked.lines[1].find("https://"), std::string::npos) << asked.lines[1];
    EXPECT_EQ(asked.lines[3], "  -h, --help     show this help and exit");
    EXPECT_EQ(asked.lines[4], "      --version  show the version and exit");
  }
  for (const char* version : {"--version", "--vers", "--v"}) {
    const CommandLine asked = read({version});
    EXPECT_EQ(asked.action, Action::version) << version;
    EXPECT_EQ(asked.lines, std::vector<std::string>{"Velnor " + std::string(build::VERSION)}) << version;
  }
  EXPECT_EQ(read({"--help", "--bogus"}).action, Action::help) << "the first question is answered";
  EXPECT_EQ(read({"--version", "--help"}).action, Action::version);
}

TEST(CommandLineTest, RunsWhenNothingIsAsked) {
  const CommandLine asked = read({});
  EXPECT_EQ(asked.action, Action::run);
  EXPECT_TRUE(asked.lines.empty());
  EXPECT_EQ(read({"--"}).action, Action::run);
}

TEST(CommandLineTest, RefusesEverythingElse) {
  struct Case {
    std::vector<std::string> arguments;
    std::string said;
  };
  const Case cases[] = {
      {{"--bogus"}, "velnor: unrecognized option '--bogus'"},
      {{"-x"}, "velnor: unrecognized option '-x'"},
      {{"-help"}, "velnor: unrecognized option '-help'"},
      {{"--help=yes"}, "velnor: unrecognized option '--help=yes'"},
      {{"--verbose"}, "velnor: unrecognized option '--verbose'"},
      {{"--helpful"}, "velnor: unrecognized option '--helpful'"},
      {{"--bogus", "--help"}, "velnor: unrecognized option '--bogus'"},
      {{"https://velnor.app/"}, "velnor: unexpected argument 'https://velnor.app/'"},
      {{"-"}, "velnor: unexpected argument '-'"},
      {{"--", "--help"}, "velnor: unexpected argument '--help'"},
      {{""}, "velnor: unexpected argument ''"},
      {{"\xC3\xB1"}, "velnor: unexpected argument '\xC3\xB1'"},
  };
  for (const auto& c : cases) {
    const CommandLine asked = read(c.arguments);
    EXPECT_EQ(asked.action, Action::refuse) << c.said;
    EXPECT_EQ(asked.lines, (std::vector<std::string>{c.said, "Try 'velnor --help' for more information."}));
  }
  EXPECT_EQ(USAGE_ERROR_STATUS, 2);
}

}  // namespace
}  // namespace velnor
