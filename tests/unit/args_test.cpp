// Decoding a command's arguments into its own struct: the one wording for a missing or wrongly
// typed member, null read as "not given", and the first bad member reported.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/args.hpp"

namespace {

using velnor::shell::Json;

struct Sample {
  std::string name;
  std::optional<std::string> note;
  bool flag = false;
  std::optional<double> size;
  std::vector<std::string> tags;
  Json extra;
};
constexpr auto arg_fields(const Sample*) {
  using velnor::shell::field;
  return std::tuple{field("name", &Sample::name), field("note", &Sample::note), field("flag", &Sample::flag),
                    field("size", &Sample::size), field("tags", &Sample::tags), field("extra", &Sample::extra)};
}

TEST(DecodeArgs, ReadsEveryMember) {
  auto args = velnor::shell::decode<Sample>(
      Json{{"name", "n"}, {"note", nullptr}, {"flag", true}, {"size", 2.5}, {"tags", {"a", "b"}}, {"extra", {1, 2}}});
  ASSERT_TRUE(args) << args.error();
  EXPECT_EQ(args->name, "n");
  EXPECT_FALSE(args->note.has_value());  // null is "not given"
  EXPECT_TRUE(args->flag);
  EXPECT_EQ(args->size, 2.5);
  EXPECT_EQ(args->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(args->extra, Json({1, 2}));
}

TEST(DecodeArgs, OneWordingForEveryBadMember) {
  const Json good{{"name", "n"}, {"flag", false}, {"tags", Json::array()}};
  struct Case {
    const char* key;
    Json value;  // null: removed
    const char* error;
  };
  const Case cases[] = {
      {"name", nullptr, R"(missing argument "name")"},
      {"name", 3, R"(argument "name" must be a string)"},
      {"note", false, R"(argument "note" must be a string)"},
      {"flag", nullptr, R"(missing argument "flag")"},
      {"flag", "yes", R"(argument "flag" must be true or false)"},
      {"size", "big", R"(argument "size" must be a number)"},
      {"tags", "a", R"(argument "tags" must be a list of strings)"},
      {"tags", {"a", 1}, R"(argument "tags" must be a list of strings)"},
  };
  for (const auto& c : cases) {
    Json args = good;
    if (c.value.is_null())
      args.erase(c.key);
    else
      args[c.key] = c.value;
    auto decoded = velnor::shell::decode<Sample>(args);
    ASSERT_FALSE(decoded) << c.key;
    EXPECT_EQ(decoded.error(), c.error) << c.key;
  }
  ASSERT_TRUE(velnor::shell::decode<Sample>(good));
  EXPECT_TRUE(velnor::shell::decode<Sample>(good)->extra.is_null());  // not given
}

TEST(DecodeArgs, FirstBadMemberInDeclaredOrderIsTheError) {
  auto decoded = velnor::shell::decode<Sample>(Json{{"flag", 1}, {"tags", 2}});
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), R"(missing argument "name")");
  decoded = velnor::shell::decode<Sample>(Json::array());
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error(), R"(missing argument "name")");
}

}  // namespace
