// The portable parts of the built-in command areas: path arithmetic, the resource table,
// argument reading, the event registry and the menu tree.
#include <gtest/gtest.h>

#include "shell/builtin/event_registry.hpp"
#include "shell/builtin/image.hpp"
#include "shell/builtin/json_args.hpp"
#include "shell/builtin/menu_model.hpp"
#include "shell/builtin/paths.hpp"
#include "shell/builtin/resource_table.hpp"

namespace b = velnor::shell::builtin;
namespace p = velnor::shell::builtin::paths;
using Json = nlohmann::json;

TEST(Paths, Normalize) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", "."},           {".", "."},           {"./", "./"},          {"/", "/"},
      {"//a//b", "/a/b"},  {"/a/./b/", "/a/b/"}, {"/a/b/..", "/a"},     {"/..", "/"},
      {"/../../a", "/a"},  {"a/..", "."},        {"a/../..", ".."},     {"../a/../b", "../b"},
      {"a/b/../../../c", "../c"},                {"a/./b/.", "a/b"},    {"a/b/../c/", "a/c/"},
  };
  for (const auto& c : cases) EXPECT_EQ(p::normalize(c.in), c.out) << c.in;
}

TEST(Paths, JoinAndResolve) {
  EXPECT_EQ(p::join({"/a", "b", "../c"}), "/a/c");
  EXPECT_EQ(p::join({"a", "", "/b/"}), "a/b/");
  EXPECT_EQ(p::join({"", ""}), "");
  EXPECT_EQ(p::join({"..", "x"}), "../x");

  EXPECT_EQ(p::resolve({"a", "b"}, "/home/u"), "/home/u/a/b");
  EXPECT_EQ(p::resolve({"a", "/etc", "b/"}, "/home/u"), "/etc/b");
  EXPECT_EQ(p::resolve({"../../../.."}, "/home/u"), "/");
  EXPECT_EQ(p::resolve({}, "/home/u/"), "/home/u");
}

TEST(Paths, Components) {
  struct Case {
    const char* path;
    const char* dir;
    const char* base;
    const char* ext;
  };
  const Case cases[] = {
      {"/a/b/file.tar.gz", "/a/b", "file.tar.gz", "gz"},
      {"/a/b/", "/a", "b", ""},
      {"file", ".", "file", ""},
      {"/file", "/", "file", ""},
      {"/", "/", "", ""},
      {"", ".", "", ""},
      {".bashrc", ".", ".bashrc", ""},
      {"a/b.", "a", "b.", ""},
      {"a//b//c.txt//", "a//b", "c.txt", "txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p::dirname(c.path), c.dir) << c.path;
    EXPECT_EQ(p::basename(c.path), c.base) << c.path;
    EXPECT_EQ(p::extname(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(p::basename("/a/index.html", "html"), "index");
  EXPECT_EQ(p::basename("/a/index.html", ".html"), "index");
  EXPECT_EQ(p::basename("/a/.html", ".html"), ".html");  // never the whole name
  EXPECT_EQ(p::basename("/a/index.htm", ".html"), "index.htm");
  EXPECT_TRUE(p::is_absolute("/x"));
  EXPECT_FALSE(p::is_absolute("x/y"));
  EXPECT_FALSE(p::is_absolute(""));
}

TEST(Paths, BaseDirectoryNames) {
  EXPECT_EQ(p::base_directory_from_name("appData"), p::BaseDirectory::app_data);
  EXPECT_EQ(p::base_directory_from_number(14), p::BaseDirectory::app_data);
  EXPECT_EQ(p::base_directory_from_number(21), p::BaseDirectory::home);
  EXPECT_EQ(p::base_directory_name(p::BaseDirectory::template_dir), "template");
  EXPECT_FALSE(p::base_directory_from_name("AppData"));
  EXPECT_FALSE(p::base_directory_from_number(0));
  EXPECT_FALSE(p::base_directory_from_number(24));
}

namespace {
struct Probe : b::Resource {
  explicit Probe(int* closed) : closed(closed) {}
  std::string_view kind() const override { return "probe"; }
  void on_close() override { ++*closed; }
  int* closed;
};
}  // namespace

TEST(ResourceTable, HandlesAreTypedAndNeverReused) {
  b::ResourceTable table;
  int closed = 0;
  auto probe = std::make_shared<Probe>(&closed);
  auto first = table.add(probe);
  ASSERT_TRUE(first);
  EXPECT_EQ(*table.find_or_add(probe), *first);  // same object, same handle

  auto image = b::make_image(1, 1, {1, 2, 3, 4});
  ASSERT_TRUE(image);
  auto second = table.add(*image);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);

  auto wrong = table.get_as<b::Image>(*first, "image");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "resource 1 is a probe, not a image");
  EXPECT_TRUE(table.get_as<b::Image>(*second, "image"));

  ASSERT_TRUE(table.close(*first));
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(table.close(*first));  // twice: an error, not a second close
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(table.get(*first));
  auto third = table.add(std::make_shared<Probe>(&closed));
  ASSERT_TRUE(third);
  EXPECT_GT(*third, *second);
  EXPECT_FALSE(table.get_as<b::Image>(999, "image"));
}

TEST(Image, SizeAndByteCountAreChecked) {
  EXPECT_TRUE(b::make_image(2, 1, std::vector<std::uint8_t>(8)));
  EXPECT_FALSE(b::make_image(2, 1, std::vector<std::uint8_t>(7)));
  EXPECT_FALSE(b::make_image(0, 1, {}));
  EXPECT_FALSE(b::make_image(-1, -4, std::vector<std::uint8_t>(16)));
  EXPECT_FALSE(b::check_image_size(b::MAX_IMAGE_SIDE + 1, 1));
  EXPECT_FALSE(b::check_image_size(b::MAX_IMAGE_SIDE, b::MAX_IMAGE_SIDE));  // too many pixels
}

TEST(Image, HeaderSizeIsReadBeforeDecoding) {
  auto bytes = [](std::initializer_list<int> list) {
    std::vector<std::uint8_t> out;
    for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
    return out;
  };
  struct Case {
    std::vector<std::uint8_t> data;
    const char* format;  // nullptr: refused
    std::int64_t width, height;
  };
  const Case cases[] = {
      {bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
              0, 0, 1, 0, 0, 0, 0, 3, 8, 6}), "png", 256, 3},
      {bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'X',
              0, 0, 1, 0, 0, 0, 0, 3, 8, 6}), nullptr, 0, 0},
      {bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}), nullptr, 0, 0},  // cut short
      // JPEG: an APP0 segment to skip, then the frame header (height 2, width 640).
      {bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xC0, 0, 11, 8, 0, 2, 2, 0x80, 3}),
       "jpeg", 640, 2},
      {bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 200, 'J', 'F'}), nullptr, 0, 0},   // runs off the end
      {bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0}), nullptr, 0, 0},               // zero length
      {bytes({'G', 'I', 'F', '8', '9', 'a', 0x10, 0x27, 1, 0}), "gif", 10000, 1},
      {bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 5, 0, 0, 0,
              0xFB, 0xFF, 0xFF, 0xFF}), "bmp", 5, 5},  // negative height: rows top-down
      {bytes({'P', '6', '\n', '1', ' ', '1', '\n'}), nullptr, 0, 0},   // PNM is not offered
      {bytes({'<', 's', 'v', 'g'}), nullptr, 0, 0},
      {{}, nullptr, 0, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto info = b::sniff_image(cases[i].data);
    if (!cases[i].format) {
      EXPECT_FALSE(info) << "case " << i;
      continue;
    }
    ASSERT_TRUE(info) << "case " << i << ": " << info.error();
    EXPECT_EQ(info->format, cases[i].format) << "case " << i;
    EXPECT_EQ(info->width, cases[i].width) << "case " << i;
    EXPECT_EQ(info->height, cases[i].height) << "case " << i;
  }
}

TEST(JsonArgs, TypesAndRanges) {
  Json args = {{"s", "x"},          {"n", nullptr},   {"i", 7},      {"f", 7.0},
               {"half", 7.5},       {"neg", -1},      {"big", 1ULL << 63},
               {"b", true},         {"list", {"a", "b"}}, {"mixed", {"a", 1}}};
  EXPECT_EQ(*b::string_arg(args, "s"), "x");
  EXPECT_EQ(b::string_arg(args, "n").error(), "missing argument \"n\"");
  EXPECT_EQ(b::string_arg(args, "i").error(), "argument \"i\" must be a string");
  EXPECT_FALSE(b::arg<std::optional<std::string>>(args, "absent")->has_value());
  EXPECT_EQ(*b::integer_arg(args, "i", 0, 10), 7);
  EXPECT_EQ(*b::integer_arg(args, "f", 0, 10), 7);
  EXPECT_FALSE(b::integer_arg(args, "half", 0, 10));
  EXPECT_FALSE(b::integer_arg(args, "neg", 0, 10));
  EXPECT_FALSE(b::integer_arg(args, "big", 0, INT64_MAX - 1));
  EXPECT_FALSE(b::integer_arg(args, "i", 8, 10));
  EXPECT_TRUE(*b::bool_arg(args, "b"));
  EXPECT_FALSE(b::bool_arg(args, "s"));
  EXPECT_EQ(b::arg<std::vector<std::string>>(args, "list")->size(), 2u);
  EXPECT_FALSE(b::arg<std::vector<std::string>>(args, "mixed"));
  EXPECT_FALSE(b::string_arg(Json::array(), "s"));  // not an object at all
}

// The areas' own forms, decoded as a command decodes its arguments.
struct Forms {
  b::Whole<1, 10> count;
  std::optional<b::Whole<0, INT64_MAX - 1>> big;
  b::Bytes data;
};
constexpr auto arg_fields(const Forms*) {
  using velnor::shell::field;
  return std::tuple{field("count", &Forms::count), field("big", &Forms::big), field("data", &Forms::data)};
}

TEST(JsonArgs, WholeNumbersAndBytes) {
  const Json good{{"count", 5}, {"data", {1}}};
  struct Case {
    const char* key;
    Json value;         // null: removed
    Json read;          // the member as decoded, when it is accepted
    const char* error;  // else the error
  };
  const char* count_range = R"(argument "count" must be a whole number from 1 to 10)";
  const char* byte_list = R"(argument "data" must be a list of whole numbers from 0 to 255)";
  const Case cases[] = {
      {"count", 7, 7, nullptr},
      {"count", 7.0, 7, nullptr},  // a whole number that went through JavaScript arithmetic
      {"count", 1, 1, nullptr},
      {"count", 10, 10, nullptr},
      {"count", nullptr, {}, R"(missing argument "count")"},
      {"count", "7", {}, count_range},
      {"count", true, {}, count_range},
      {"count", 7.5, {}, count_range},
      {"count", 0, {}, count_range},
      {"count", 11, {}, count_range},
      {"count", -1, {}, count_range},
      {"count", 11.0, {}, count_range},
      {"big", nullptr, nullptr, nullptr},  // optional: not given
      {"big", INT64_MAX - 1, INT64_MAX - 1, nullptr},
      {"big", 1ULL << 63, {}, R"(argument "big" must be a whole number from 0 to 9223372036854775806)"},
      {"big", 1e300, {}, R"(argument "big" must be a whole number from 0 to 9223372036854775806)"},
      // 2^63 as a double: the nearest double to the maximum, and past what int64 holds.
      {"big", 9223372036854775808.0, {}, R"(argument "big" must be a whole number from 0 to 9223372036854775806)"},
      {"data", {0, 255, 16}, {0, 255, 16}, nullptr},
      {"data", {0.0, 255.0}, {0, 255}, nullptr},
      {"data", Json::array(), Json::array(), nullptr},
      {"data", "AP8Q", {0, 255, 16}, nullptr},  // base64
      {"data", "aGk=", {104, 105}, nullptr},
      {"data", "-_8", {0xfb, 0xff}, nullptr},  // the URL-safe alphabet
      {"data", "", Json::array(), nullptr},
      {"data", nullptr, {}, R"(missing argument "data")"},
      {"data", {256}, {}, byte_list},
      {"data", {-1}, {}, byte_list},
      {"data", {1.5}, {}, byte_list},
      {"data", {"1"}, {}, byte_list},
      {"data", "a$==", {}, R"(argument "data" must be valid base64)"},
      {"data", "a", {}, R"(argument "data" must be valid base64)"},
      {"data", 5, {}, R"(argument "data" must be a list of bytes or a base64 string)"},
      {"data", {{"0", 1}}, {}, R"(argument "data" must be a list of bytes or a base64 string)"},
  };
  for (const auto& c : cases) {
    Json args = good;
    if (c.value.is_null())
      args.erase(c.key);
    else
      args[c.key] = c.value;
    auto decoded = velnor::shell::decode<Forms>(args);
    std::string what = std::string(c.key) + " = " + c.value.dump();
    if (c.error) {
      ASSERT_FALSE(decoded) << what;
      EXPECT_EQ(decoded.error(), c.error) << what;
      continue;
    }
    ASSERT_TRUE(decoded) << what << ": " << decoded.error();
    Json read{{"count", decoded->count.value},
              {"big", decoded->big ? Json(decoded->big->value) : Json(nullptr)},
              {"data", decoded->data.value}};
    EXPECT_EQ(read[c.key], c.read) << what;
  }
}

TEST(EventRegistry, ListenersByEventAndWebView) {
  b::EventRegistry reg;
  auto a = reg.listen("menu-event", "main", 1);
  auto c = reg.listen("menu-event", "other", 5);
  auto d = reg.listen("app://ready", "main", 2);
  ASSERT_TRUE(a && c && d);
  EXPECT_EQ(reg.listeners("menu-event").size(), 2u);
  auto only = reg.listeners("menu-event", "other");
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(only[0].handler, 5u);

  EXPECT_FALSE(reg.unlisten("menu-event", *a, "other"));  // not the web view that owns it
  EXPECT_FALSE(reg.unlisten("app://ready", *a, "main"));  // wrong event for that id
  EXPECT_TRUE(reg.unlisten("menu-event", *a, "main"));
  EXPECT_FALSE(reg.unlisten("menu-event", *a, "main"));

  reg.forget_webview("main");
  EXPECT_EQ(reg.size(), 1u);

  for (auto bad : {"", "with space", "quote\"", "x');alert(1);('", "\xc3\xa9"}) {
    EXPECT_FALSE(reg.listen(bad, "main", 1)) << bad;
  }
  EXPECT_FALSE(reg.listen(std::string(257, 'a'), "main", 1));
}

TEST(MenuModel, TreeEditing) {
  auto menu = std::make_shared<b::MenuNode>(b::MenuKind::menu, "root");
  auto sub = std::make_shared<b::MenuNode>(b::MenuKind::submenu, "file");
  auto inner = std::make_shared<b::MenuNode>(b::MenuKind::submenu, "recent");
  auto open = std::make_shared<b::MenuNode>(b::MenuKind::item, "open");
  auto check = std::make_shared<b::MenuNode>(b::MenuKind::check, "wrap");
  ASSERT_TRUE(menu->insert(sub, 0));
  ASSERT_TRUE(sub->insert(open, 0));
  ASSERT_TRUE(sub->insert(check, 1));
  ASSERT_TRUE(sub->insert(inner, 1));
  EXPECT_EQ(sub->children()[1]->id(), "recent");
  EXPECT_EQ(menu->find("wrap"), check);
  EXPECT_EQ(menu->find("nope"), nullptr);

  EXPECT_FALSE(sub->insert(open, 9));                       // past the end
  EXPECT_FALSE(open->insert(check, 0));                     // items hold nothing
  EXPECT_FALSE(sub->insert(menu, 0));                       // a top-level menu is no item
  EXPECT_FALSE(inner->insert(sub, 0));                      // would contain itself
  EXPECT_FALSE(sub->insert(sub, 0));
  EXPECT_EQ(sub->children().size(), 3u);

  auto removed = sub->remove_at(0);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, open);
  EXPECT_FALSE(sub->remove_at(5));
  EXPECT_FALSE(sub->remove(*open));
  EXPECT_TRUE(sub->remove(*check));
  EXPECT_EQ(sub->children().size(), 1u);
}

TEST(MenuModel, NamesAndAccelerators) {
  EXPECT_EQ(b::menu_kind_from_name("Check"), b::MenuKind::check);
  EXPECT_EQ(b::menu_kind_from_name("MenuItem"), b::MenuKind::item);
  EXPECT_FALSE(b::menu_kind_from_name("window"));
  EXPECT_EQ(b::predefined_from_name("SelectAll"), b::Predefined::select_all);
  EXPECT_EQ(b::predefined_from_name("close_window"), b::Predefined::close_window);
  EXPECT_FALSE(b::predefined_from_name("explode"));

  EXPECT_EQ(b::mnemonic_to_gtk("&File"), "_File");
  EXPECT_EQ(b::mnemonic_to_gtk("Save && Quit"), "Save & Quit");
  EXPECT_EQ(b::mnemonic_to_gtk("snake_case &a &b&"), "snake__case _a &b&");

  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  };
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Q", "<Control><Shift>q"}, {"Alt+F4", "<Alt>F4"},
      {"ctrl++", "<Control>plus"},                {"Super+Enter", "<Super>Return"},
      {"PageDown", "Page_Down"},                   {"Ctrl+,", "<Control>comma"},
      {"Ctrl+F25", nullptr},                       {"Hyper+A", nullptr},
      {"Ctrl+", nullptr},                          {"", nullptr},
      {"Ctrl+Shift", nullptr},                     {"Ctrl+F99999999999", nullptr},
  };
  for (const auto& c : cases) {
    auto out = b::accelerator_to_gtk(c.in);
    if (c.out) {
      ASSERT_TRUE(out) << c.in << ": " << out.error();
      EXPECT_EQ(*out, c.out) << c.in;
    } else {
      EXPECT_FALSE(out) << c.in;
    }
  }
}
