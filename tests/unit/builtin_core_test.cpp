// The portable parts of the built-in command areas: path arithmetic, the resource table,
// argument reading, the event registry and the menu tree.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "shell/builtin/areas.hpp"
#include "shell/builtin/event_registry.hpp"
#include "shell/builtin/image.hpp"
#include "shell/builtin/json_args.hpp"
#include "shell/builtin/menu_model.hpp"
#include "shell/builtin/path_area.hpp"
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
      {"", "."},
      {".", "."},
      {"./", "./"},
      {"/", "/"},
      {"//a//b", "/a/b"},
      {"/a/./b/", "/a/b/"},
      {"/a/b/..", "/a"},
      {"/..", "/"},
      {"/../../a", "/a"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../a/../b", "../b"},
      {"a/b/../../../c", "../c"},
      {"a/./b/.", "a/b"},
      {"a/b/../c/", "a/c/"},
  };
  for (const auto& c : cases) EXPECT_EQ(p::normalize(c.in, p::Style::posix), c.out) << c.in;
}

TEST(Paths, IsInside) {
  struct Case {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Case cases[] = {
      {"/run/user/0/app", "/run/user/0/app", true},
      {"/run/user/0/app/icons", "/run/user/0/app", true},
      {"/run/user/0/app/", "/run/user/0/app", true},
      {"/run/user/0/app/x", "/run/user/0/app/", true},
      {"/run/user/0/apple", "/run/user/0/app", false},
      {"/run/user/0", "/run/user/0/app", false},
      {"/", "/run/user/0/app", false},
      {"/anything", "/", true},
      {"run/user/0/app", "/run/user/0/app", false},
      {"/run/user/0/app", "run/user/0/app", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(p::is_inside(c.path, c.folder, p::Style::posix), c.inside) << c.path << " in " << c.folder;
}

TEST(Paths, JoinAndResolve) {
  EXPECT_EQ(p::join({"/a", "b", "../c"}, p::Style::posix), "/a/c");
  EXPECT_EQ(p::join({"a", "", "/b/"}, p::Style::posix), "a/b/");
  EXPECT_EQ(p::join({"", ""}, p::Style::posix), "");
  EXPECT_EQ(p::join({"..", "x"}, p::Style::posix), "../x");

  EXPECT_EQ(p::resolve({"a", "b"}, "/home/u", p::Style::posix), "/home/u/a/b");
  EXPECT_EQ(p::resolve({"a", "/etc", "b/"}, "/home/u", p::Style::posix), "/etc/b");
  EXPECT_EQ(p::resolve({"../../../.."}, "/home/u", p::Style::posix), "/");
  EXPECT_EQ(p::resolve({}, "/home/u/", p::Style::posix), "/home/u");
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
    EXPECT_EQ(p::dirname(c.path, p::Style::posix), c.dir) << c.path;
    EXPECT_EQ(p::basename(c.path, std::nullopt, p::Style::posix), c.base) << c.path;
    EXPECT_EQ(p::extname(c.path, p::Style::posix), c.ext) << c.path;
  }
  EXPECT_EQ(p::basename("/a/index.html", "html", p::Style::posix), "index");
  EXPECT_EQ(p::basename("/a/index.html", ".html", p::Style::posix), "index");
  EXPECT_EQ(p::basename("/a/.html", ".html", p::Style::posix), ".html");  // never the whole name
  EXPECT_EQ(p::basename("/a/index.htm", ".html", p::Style::posix), "index.htm");
  EXPECT_TRUE(p::is_absolute("/x", p::Style::posix));
  EXPECT_FALSE(p::is_absolute("x/y", p::Style::posix));
  EXPECT_FALSE(p::is_absolute("", p::Style::posix));
}

// The same operations on Windows paths: drive roots, shares, both separators, drive-relative
// paths, and folders compared without regard to case.
TEST(Paths, WindowsForms) {
  const auto W = p::Style::windows;
  struct Normal {
    const char* in;
    const char* out;
  };
  const Normal normal[] = {
      {"C:/a//b/../c", R"(C:\a\c)"},
      {R"(C:\)", R"(C:\)"},
      {R"(C:\..\..)", R"(C:\)"},
      {"C:", "C:."},
      {R"(C:a\..\..)", "C:.."},
      {R"(\\server\share\a\..\..)", R"(\\server\share\)"},
      {R"(//server/share/x/)", R"(\\server\share\x\)"},
      {R"(\a\..\..)", R"(\)"},
      {R"(a/b\c/)", R"(a\b\c\)"},
  };
  for (const auto& c : normal) EXPECT_EQ(p::normalize(c.in, W), c.out) << c.in;

  struct Parts {
    const char* path;
    bool absolute;
    bool qualified;  // of the absolute ones, \x leaves the drive to whichever is current
    const char* dir;
    const char* base;
  };
  const Parts parts[] = {
      {R"(C:\a\b.txt)", true, true, R"(C:\a)", "b.txt"},
      {R"(C:\a)", true, true, R"(C:\)", "a"},
      {R"(C:\)", true, true, R"(C:\)", ""},
      {"C:/x", true, true, "C:/", "x"},
      {"C:x", false, false, "C:", "x"},
      {"C:", false, false, "C:", ""},
      {R"(\x)", true, false, R"(\)", "x"},
      {R"(\\server\share\f.txt)", true, true, R"(\\server\share\)", "f.txt"},
      {R"(a/b\c.d\)", false, false, "a/b", "c.d"},
      {"x", false, false, ".", "x"},
      {"", false, false, ".", ""},
  };
  for (const auto& c : parts) {
    EXPECT_EQ(p::is_absolute(c.path, W), c.absolute) << c.path;
    EXPECT_EQ(p::is_fully_qualified(c.path, W), c.qualified) << c.path;
    EXPECT_EQ(p::dirname(c.path, W), c.dir) << c.path;
    EXPECT_EQ(p::basename(c.path, std::nullopt, W), c.base) << c.path;
  }
  EXPECT_EQ(p::extname(R"(C:\a.b\file.TXT)", W), "TXT");

  EXPECT_EQ(p::join({"C:", "a", R"(..\b)"}, W), R"(C:\b)");
  EXPECT_EQ(p::resolve({"a", R"(..\b)"}, R"(C:\Users\u)", W), R"(C:\Users\u\b)");
  EXPECT_EQ(p::resolve({"a", R"(D:\x)", "y"}, R"(C:\u)", W), R"(D:\x\y)");
  EXPECT_EQ(p::resolve({R"(..\..\..\..)"}, R"(C:\u)", W), R"(C:\)");
  EXPECT_EQ(p::resolve({"/etc"}, R"(C:\u)", W), R"(\etc)");

  struct Inside {
    const char* path;
    const char* folder;
    bool inside;
  };
  const Inside inside[] = {
      {R"(c:\users\u\app\icons)", R"(C:\Users\U\App)", true},
      {R"(C:\Users\U\App\)", R"(C:\Users\U\App)", true},
      {R"(C:\Users\U\Apple)", R"(C:\Users\U\App)", false},
      {R"(D:\Users\U\App)", R"(C:\Users\U\App)", false},
      {R"(C:\anything)", R"(C:\)", true},
      {R"(C:Users\U\App)", R"(C:Users\U)", false},
      {R"(\\server\share\x)", R"(\\SERVER\share)", true},
  };
  for (const auto& c : inside) EXPECT_EQ(p::is_inside(c.path, c.folder, W), c.inside) << c.path << " in " << c.folder;
}

// The path area as a page calls it, with the folders a platform would give: the same commands
// answer in each platform's own path form, and "path" below a folder never leaves it.
struct NoCore : velnor::shell::detail::AppCore {
  bool post(std::function<void()>) override { return false; }
  velnor::shell::WebView* webview(std::string_view) override { return nullptr; }
};

velnor::shell::CommandResult call_area(const velnor::shell::HostService& area, std::string_view command, Json args) {
  static const auto page = *velnor::url::Url::parse("https://velnor.app/");
  velnor::shell::Caller caller{"main", "main", page};
  velnor::shell::ServiceScope scope;
  velnor::shell::Invocation inv{args, caller, scope, velnor::shell::AppHandle(std::make_shared<NoCore>())};
  return area.commands.at(std::string(command))(inv).settle();
}

TEST(PathArea, EachPlatformsForm) {
  struct Platform {
    p::Style style;
    std::string data;  // the base folder of "appData"
    std::string cwd;
    std::string sep;
  };
  const Platform platforms[] = {
      {p::Style::posix, "/home/u/.local/share", "/work", "/"},
      {p::Style::windows, R"(C:\Users\u\AppData\Roaming)", R"(C:\work)", "\\"},
  };
  for (const auto& platform : platforms) {
    b::Folders folders{[&](p::BaseDirectory dir, std::string_view id) -> velnor::Expected<std::string> {
                         if (dir != p::BaseDirectory::app_data) return velnor::fail("not set up here");
                         return platform.data + platform.sep + std::string(id);
                       },
                       [&] { return platform.cwd; }};
    auto area = b::path_area(folders, "com.velnor.app", platform.style);
    const std::string app = platform.data + platform.sep + "com.velnor.app";
    const auto& sep = platform.sep;
    EXPECT_EQ(*call_area(area, "resolve_directory", {{"directory", "appData"}}), app);
    EXPECT_EQ(*call_area(area, "resolve_directory", {{"directory", "appData"}, {"path", "a/../b.log"}}),
              app + sep + "b.log");
    EXPECT_EQ(*call_area(area, "resolve", {{"paths", {"x", "y"}}}), platform.cwd + sep + "x" + sep + "y");
    EXPECT_EQ(*call_area(area, "join", {{"paths", {"a", "b", ".."}}}), "a");
    EXPECT_EQ(call_area(area, "resolve_directory", {{"directory", "home"}}).error(), "not set up here");
    EXPECT_FALSE(call_area(area, "join", {{"paths", "/a"}}));
    for (const char* escape : {"../x", "a/../../x", "/etc", R"(\etc)", "C:x", R"(C:\x)"}) {
      // POSIX reads a backslash and a colon as name characters: those stay inside.
      const bool inside_on_posix = escape[0] != '.' && escape[0] != '/' && escape[1] != '/';
      auto result = call_area(area, "resolve_directory", {{"directory", "appData"}, {"path", escape}});
      if (platform.style == p::Style::posix && inside_on_posix) {
        EXPECT_TRUE(result) << escape;
      } else {
        EXPECT_FALSE(result) << escape;
      }
    }
  }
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

TEST(ResourceTable, LiveHandlesHaveAQuota) {
  b::ResourceTable table;
  int closed = 0;
  std::vector<b::ResourceId> ids;
  for (std::size_t i = 0; i < b::MAX_LIVE_HANDLES; ++i) {
    auto id = table.add(std::make_shared<Probe>(&closed));
    ASSERT_TRUE(id) << i << ": " << id.error();
    ids.push_back(*id);
  }
  auto refused = table.add(std::make_shared<Probe>(&closed));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("too many open handles"), std::string::npos) << refused.error();
  EXPECT_FALSE(table.find_or_add(std::make_shared<Probe>(&closed)));
  // Nothing else changed: every handle still reaches its object, a known object still finds
  // its handle, and closing one gives its place back.
  EXPECT_EQ(table.size(), b::MAX_LIVE_HANDLES);
  EXPECT_TRUE(table.get(ids.front()));
  EXPECT_EQ(*table.find_or_add(table.get(ids.back())), ids.back());
  EXPECT_EQ(closed, 0);
  ASSERT_TRUE(table.close(ids.front()));
  auto again = table.add(std::make_shared<Probe>(&closed));
  ASSERT_TRUE(again) << again.error();
  EXPECT_GT(*again, ids.back());  // a new number, never the freed one
}

// Every live image counts, whoever holds it, until the last holder lets it go.
TEST(Image, LiveImagesShareAMemoryQuota) {
  constexpr std::int64_t SIDE = 4096;  // 64 MiB of RGBA
  constexpr std::uint64_t BYTES = SIDE * SIDE * 4;
  const std::uint64_t before = b::image_memory_in_use();
  std::vector<std::shared_ptr<b::Image>> held;
  while (b::image_memory_in_use() + BYTES <= b::MAX_IMAGE_MEMORY) {
    auto image = b::make_image(SIDE, SIDE, std::vector<std::uint8_t>(BYTES, 7));
    ASSERT_TRUE(image) << image.error();
    held.push_back(*image);
  }
  ASSERT_GE(held.size(), 3u);
  EXPECT_EQ(b::image_memory_in_use(), before + held.size() * BYTES);
  auto refused = b::make_image(SIDE, SIDE, std::vector<std::uint8_t>(BYTES));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("no room for another image"), std::string::npos) << refused.error();
  EXPECT_EQ(b::image_memory_in_use(), before + held.size() * BYTES);
  EXPECT_EQ(held.front()->rgba()[12345], 7);  // the images held are untouched

  // A menu item still showing an image keeps its room taken after the handle is gone.
  auto item = std::make_shared<b::MenuNode>(b::MenuKind::icon, "with-icon");
  item->icon = held.back();
  held.pop_back();
  EXPECT_FALSE(b::make_image(SIDE, SIDE, std::vector<std::uint8_t>(BYTES)));
  item->icon = nullptr;
  auto fits = b::make_image(SIDE, SIDE, std::vector<std::uint8_t>(BYTES));
  ASSERT_TRUE(fits) << fits.error();
  fits->reset();
  held.clear();
  EXPECT_EQ(b::image_memory_in_use(), before);
}

// Images are made on the two worker threads (decoding) as well as on the loop. The room one
// takes is checked and taken in one step, so images made at the same moment never hold more
// than the quota together: with room for a single pixel left, one of the racers gets it.
TEST(Image, RoomIsCheckedAndTakenInOneStep) {
  constexpr int THREADS = 2;
  constexpr int ROUNDS = 20000;
  ASSERT_EQ(b::image_memory_in_use(), 0u);
  // The quota filled but for one pixel: three images of 4096x4096 and one of 4095x4097.
  std::vector<std::shared_ptr<b::Image>> filling;
  for (auto [w, h] : {std::pair{4096, 4096}, {4096, 4096}, {4096, 4096}, {4095, 4097}}) {
    auto image = b::make_image(w, h, std::vector<std::uint8_t>(std::size_t{4} * w * h));
    ASSERT_TRUE(image) << image.error();
    filling.push_back(*image);
  }
  ASSERT_EQ(b::image_memory_in_use(), b::MAX_IMAGE_MEMORY - 4);

  std::mutex lock;
  std::vector<std::shared_ptr<b::Image>> made;  // this round's
  int crowded = 0;                              // rounds in which more than one got room
  // The racers wait for each round spinning, not asleep, so they start it at the same moment.
  std::atomic<int> arrived{0};
  std::atomic<int> round{0};
  auto next_round = [&] {
    const int current = round.load();
    if (arrived.fetch_add(1) + 1 < THREADS) {
      while (round.load() == current) {
      }
      return;
    }
    if (made.size() > 1) ++crowded;
    made.clear();
    arrived = 0;
    round.fetch_add(1);
  };
  std::vector<std::thread> racers;
  for (int t = 0; t < THREADS; ++t) {
    racers.emplace_back([&] {
      for (int r = 0; r < ROUNDS; ++r) {
        next_round();
        auto pixel = b::make_image(1, 1, {1, 2, 3, 4});
        std::scoped_lock held(lock);
        if (pixel) made.push_back(*pixel);
      }
      next_round();
    });
  }
  for (auto& racer : racers) racer.join();
  EXPECT_EQ(crowded, 0) << "rounds of " << ROUNDS << " in which two images shared the last pixel's room";
  EXPECT_EQ(b::image_memory_in_use(), b::MAX_IMAGE_MEMORY - 4);
  filling.clear();
  EXPECT_EQ(b::image_memory_in_use(), 0u);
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
      {bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0, 0, 0, 0, 3, 8, 6}),
       "png", 256, 3},
      {bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'X', 0, 0, 1, 0, 0, 0, 0, 3, 8, 6}),
       nullptr, 0, 0},
      {bytes({0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}), nullptr, 0, 0},  // cut short
      // JPEG: an APP0 segment to skip, then the frame header (height 2, width 640).
      {bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xC0, 0, 11, 8, 0, 2, 2, 0x80, 3}), "jpeg", 640, 2},
      {bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 200, 'J', 'F'}), nullptr, 0, 0},  // runs off the end
      {bytes({0xFF, 0xD8, 0xFF, 0xE0, 0, 0}), nullptr, 0, 0},              // zero length
      {bytes({'G', 'I', 'F', '8', '9', 'a', 0x10, 0x27, 1, 0}), "gif", 10000, 1},
      {bytes({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 5, 0, 0, 0, 0xFB, 0xFF, 0xFF, 0xFF}), "bmp",
       5, 5},                                                         // negative height: rows top-down
      {bytes({'P', '6', '\n', '1', ' ', '1', '\n'}), nullptr, 0, 0},  // PNM is not offered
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

// Every platform's decoder sees only data that passed the same bounds, with the room for its
// pixels already taken.
TEST(Image, DecoderSeesOnlyDataWithinTheBounds) {
  int calls = 0;
  std::uint64_t room_bytes = 0;
  const b::ImageDecoder decoder = [&](const std::vector<std::uint8_t>&, const b::EncodedImageInfo& info,
                                      b::ImageRoom room) -> velnor::Expected<std::shared_ptr<b::Image>> {
    ++calls;
    room_bytes = room.bytes();
    return b::make_image(info.width, info.height, std::vector<std::uint8_t>(info.width * info.height * 4),
                         std::move(room));
  };
  auto gif = [](int width, int height) {
    return std::vector<std::uint8_t>{'G',
                                     'I',
                                     'F',
                                     '8',
                                     '9',
                                     'a',
                                     static_cast<std::uint8_t>(width & 0xFF),
                                     static_cast<std::uint8_t>(width >> 8),
                                     static_cast<std::uint8_t>(height & 0xFF),
                                     static_cast<std::uint8_t>(height >> 8)};
  };
  struct Case {
    std::vector<std::uint8_t> data;
    const char* error;  // nullptr: decoded
  };
  const Case cases[] = {
      {{}, "no image data"},
      {{'P', '6', '\n'}, nullptr},  // the sniffer's own words
      {gif(16385, 1), "image of 16385x1 pixels is too large"},
      {std::vector<std::uint8_t>(b::MAX_ENCODED_BYTES + 1, 'G'), "image data is too large"},
      {gif(3, 2), nullptr},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    calls = 0;
    auto image = b::decode_image(cases[i].data, decoder);
    const bool decodes = i == std::size(cases) - 1;
    EXPECT_EQ(static_cast<bool>(image), decodes) << "case " << i;
    EXPECT_EQ(calls, decodes ? 1 : 0) << "case " << i;
    if (!image && cases[i].error) {
      EXPECT_EQ(image.error(), cases[i].error) << "case " << i;
    }
  }
  EXPECT_EQ(room_bytes, 3u * 2 * 4);
}

TEST(Image, FilesAreReadOnlyFromFullPathsOfRegularFiles) {
  const auto dir = std::filesystem::temp_directory_path() / "velnor-image-file-test";
  std::filesystem::create_directories(dir);
  const auto file = dir / "two-bytes.bin";
  std::ofstream(file, std::ios::binary) << "ab";
  auto text = [](const std::filesystem::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
  };
  auto read = b::read_image_file(text(file));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (std::vector<std::uint8_t>{'a', 'b'}));
  EXPECT_EQ(b::read_image_file(text(dir)).error(), text(dir) + " is not a regular file");
  EXPECT_FALSE(b::read_image_file(text(dir / "absent.png")));
  for (const char* relative : {"", "relative.png", "./x.png", "C:x.png", "\\x.png"}) {
    auto refused = b::read_image_file(relative);
    ASSERT_FALSE(refused) << relative;
    EXPECT_EQ(refused.error(), "the image path must be absolute") << relative;
  }
  // A share is refused before anything asks the file system about it, on both platforms' rules.
  for (auto style : {p::Style::posix, p::Style::windows}) {
    for (const char* share : {"\\\\server\\share\\x.png", "//server/share/x.png"}) {
      auto refused = b::read_image_file(share, style);
      ASSERT_FALSE(refused) << share;
      EXPECT_EQ(refused.error(), std::string("network paths are not taken: ") + share);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Paths, NetworkPathsInEitherPlatformsSpelling) {
  const std::pair<const char*, bool> cases[] = {
      {"\\\\server\\share\\file.png", true},
      {"//server/share/file.png", true},
      {"\\\\?\\UNC\\server\\share\\file.png", true},
      {"//?/UNC/server/share/file.png", true},
      {"\\\\?\\C:\\file.png", true},  // the long form of any path begins as a share's
      {"\\\\.\\pipe\\x", true},
      {"\\/server/share", true},
      {"/\\server\\share", true},
      {"//", true},
      {"C:\\Users\\u\\file.png", false},
      {"C:/Users/u/file.png", false},
      {"/home/u/file.png", false},
      {"/", false},
      {"\\file.png", false},
      {"relative\\\\x", false},
      {"", false},
  };
  for (const auto& [path, network] : cases) EXPECT_EQ(p::is_network_path(path), network) << path;
}

TEST(JsonArgs, TypesAndRanges) {
  Json args = {{"s", "x"},  {"n", nullptr},      {"i", 7},    {"f", 7.0},           {"half", 7.5},
               {"neg", -1}, {"big", 1ULL << 63}, {"b", true}, {"list", {"a", "b"}}, {"mixed", {"a", 1}}};
  EXPECT_EQ(*b::arg<std::string>(args, "s"), "x");
  EXPECT_EQ(b::arg<std::string>(args, "n").error(), "missing argument \"n\"");
  EXPECT_EQ(b::arg<std::string>(args, "i").error(), "argument \"i\" must be a string");
  EXPECT_FALSE(b::arg<std::optional<std::string>>(args, "absent")->has_value());
  using Small = b::Whole<0, 10>;
  using Large = b::Whole<0, INT64_MAX - 1>;
  using Narrow = b::Whole<8, 10>;
  EXPECT_EQ(b::arg<Small>(args, "i")->value, 7);
  EXPECT_EQ(b::arg<Small>(args, "f")->value, 7);
  EXPECT_FALSE(b::arg<Small>(args, "half"));
  EXPECT_FALSE(b::arg<Small>(args, "neg"));
  EXPECT_FALSE(b::arg<Large>(args, "big"));
  EXPECT_FALSE(b::arg<Narrow>(args, "i"));
  EXPECT_EQ(b::arg<b::Handle>(args, "i")->id, 7u);
  EXPECT_EQ(b::arg<b::Handle>(Json{{"h", 0}}, "h").error(),
            R"(argument "h" must be a whole number from 1 to 4294967295)");
  EXPECT_EQ(b::arg<b::Position>(Json{{"p", 0.0}}, "p")->index, 0u);
  EXPECT_FALSE(b::arg<b::Position>(args, "neg"));
  EXPECT_TRUE(*b::arg<bool>(args, "b"));
  EXPECT_FALSE(b::arg<bool>(args, "s"));
  EXPECT_EQ(b::arg<std::vector<std::string>>(args, "list")->size(), 2u);
  EXPECT_FALSE(b::arg<std::vector<std::string>>(args, "mixed"));
  EXPECT_FALSE(b::arg<std::string>(Json::array(), "s"));  // not an object at all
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

TEST(EventDelivery, OnlyIntoPagesOfTheServiceOrigin) {
  struct Case {
    const char* page;
    bool delivered;
  };
  const Case cases[] = {
      {"https://velnor.app/", true},
      {"https://velnor.app/app#tasks", true},
      {"https://VELNOR.app:443/app", true},
      {"https://accounts.google.com/o/oauth2/auth", false},  // a sign-in partner
      {"https://project.supabase.co/auth/v1/authorize", false},
      {"https://sub.velnor.app/", false},
      {"http://velnor.app/", false},
      {"https://velnor.app:8443/", false},
      {"https://velnor.app.evil.example/", false},
      {"about:blank", false},
      {"data:text/html,velnor", false},
      {"blob:https://velnor.app/6d1c", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(b::delivers_into(c.page, "https://velnor.app/"), c.delivered) << c.page;
  EXPECT_FALSE(b::delivers_into("https://velnor.app/", "not a location"));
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

  EXPECT_FALSE(sub->insert(open, 9));    // past the end
  EXPECT_FALSE(open->insert(check, 0));  // items hold nothing
  EXPECT_FALSE(sub->insert(menu, 0));    // a top-level menu is no item
  EXPECT_FALSE(inner->insert(sub, 0));   // would contain itself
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

namespace {

// A chain of `levels` nodes: a menu (or a submenu when `sub`) holding a submenu holding ...
// holding one item. Returns every node, top first.
std::vector<std::shared_ptr<b::MenuNode>> chain(std::size_t levels, bool sub = false) {
  std::vector<std::shared_ptr<b::MenuNode>> nodes;
  for (std::size_t i = 0; i < levels; ++i) {
    auto kind = i + 1 == levels ? b::MenuKind::item : i == 0 && !sub ? b::MenuKind::menu : b::MenuKind::submenu;
    nodes.push_back(std::make_shared<b::MenuNode>(kind, "n" + std::to_string(i)));
    if (i > 0) {
      EXPECT_TRUE(nodes[i - 1]->insert(nodes[i], 0)) << "level " << i + 1;
    }
  }
  return nodes;
}

}  // namespace

TEST(MenuModel, DepthIsCappedWhereverTheItemGoes) {
  auto full = chain(b::MAX_MENU_DEPTH);
  EXPECT_EQ(full.front()->levels_below(), b::MAX_MENU_DEPTH);
  auto extra = std::make_shared<b::MenuNode>(b::MenuKind::item, "extra");
  auto sibling = full[b::MAX_MENU_DEPTH - 2]->insert(extra, 0);  // a sibling of the deepest item is fine
  ASSERT_TRUE(sibling) << sibling.error();
  auto leaf_sub = std::make_shared<b::MenuNode>(b::MenuKind::submenu, "one-more");
  ASSERT_TRUE(leaf_sub->insert(std::make_shared<b::MenuNode>(b::MenuKind::item, "deep"), 0));
  auto too_deep = full[b::MAX_MENU_DEPTH - 2]->insert(leaf_sub, 0);
  ASSERT_FALSE(too_deep);
  EXPECT_NE(too_deep.error().find("at most 16 levels"), std::string::npos) << too_deep.error();
  EXPECT_EQ(full[b::MAX_MENU_DEPTH - 2]->children().size(), 2u);  // nothing inserted

  // Built bottom up: a deep submenu put into a menu that is already deep.
  auto top = chain(10);
  auto bottom = chain(8, /*sub=*/true);
  EXPECT_FALSE(top[8]->insert(bottom.front(), 0));  // 9 + 8 levels
  EXPECT_TRUE(top[7]->insert(bottom.front(), 0));   // 8 + 8
  // Inserting below a shared submenu counts its deepest holder: 'bottom' now sits at level 9.
  auto more = chain(2, /*sub=*/true);
  EXPECT_FALSE(bottom[6]->insert(more.front(), 0));  // 8 + 7 + 2
  ASSERT_TRUE(top[7]->remove(*bottom.front()));
  EXPECT_TRUE(bottom[6]->insert(more.front(), 0));  // 7 + 2, held by nothing now
  // A holder that is gone no longer counts.
  auto shallow = std::make_shared<b::MenuNode>(b::MenuKind::menu, "shallow");
  {
    auto deep_holder = chain(b::MAX_MENU_DEPTH - 1);
    auto shared = std::make_shared<b::MenuNode>(b::MenuKind::submenu, "shared");
    ASSERT_TRUE(shallow->insert(shared, 0));
    ASSERT_TRUE(deep_holder[b::MAX_MENU_DEPTH - 3]->insert(shared, 0));
    EXPECT_FALSE(shared->insert(chain(2, true).front(), 0));
    top = {shared};
  }
  EXPECT_TRUE(top.front()->insert(chain(2, true).front(), 0));
  EXPECT_EQ(shallow->levels_below(), 4u);
}

// An item may sit in several menus, and in several places of one; each place is drawn. A few
// items must not stand for a tree too large to draw.
TEST(MenuModel, EntriesAreCappedCountingEveryPlace) {
  auto root = std::make_shared<b::MenuNode>(b::MenuKind::menu, "root");
  auto shared = std::make_shared<b::MenuNode>(b::MenuKind::submenu, "shared");
  for (std::size_t i = 0; i < 100; ++i)
    ASSERT_TRUE(shared->insert(std::make_shared<b::MenuNode>(b::MenuKind::item, "i" + std::to_string(i)), i));
  for (std::size_t copy = 0; copy < 99; ++copy) ASSERT_TRUE(root->insert(shared, copy)) << copy;
  EXPECT_EQ(root->entries_below(), 99u * 101u);
  auto refused = root->insert(shared, 0);  // 9999 + 101
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("at most 10000 entries"), std::string::npos) << refused.error();
  EXPECT_EQ(root->children().size(), 99u);
  EXPECT_EQ(root->find("i42")->id(), "i42");  // each shared node searched once, still found

  // Through another menu that holds the shared one.
  auto other = std::make_shared<b::MenuNode>(b::MenuKind::menu, "other");
  auto holder = std::make_shared<b::MenuNode>(b::MenuKind::submenu, "holder");
  ASSERT_TRUE(other->insert(holder, 0));
  ASSERT_TRUE(holder->insert(shared, 0));
  EXPECT_FALSE(root->insert(holder, 0));

  // Growing a shared item grows every menu above it, once per place it has there.
  for (std::size_t i = 0; i < 10; ++i) ASSERT_TRUE(root->remove_at(0));
  EXPECT_EQ(root->entries_below(), 89u * 101u);
  for (std::size_t i = 0; i < 11; ++i)  // 8989 + 11 * 89 = 9968
    ASSERT_TRUE(shared->insert(std::make_shared<b::MenuNode>(b::MenuKind::item, "more"), 0)) << i;
  EXPECT_FALSE(shared->insert(std::make_shared<b::MenuNode>(b::MenuKind::item, "more"), 0));
  EXPECT_EQ(shared->children().size(), 111u);
  EXPECT_EQ(root->entries_below(), 9968u);
  // Once the root lets the shared menu go, it may grow for the other menu.
  while (!root->children().empty()) ASSERT_TRUE(root->remove_at(0));
  EXPECT_TRUE(shared->insert(std::make_shared<b::MenuNode>(b::MenuKind::item, "more"), 0));
  EXPECT_EQ(other->entries_below(), 1u + 1u + 112u);
}

TEST(MenuModel, NamesAndAccelerators) {
  EXPECT_EQ(b::menu_kind_from_name("Check"), b::MenuKind::check);
  EXPECT_EQ(b::menu_kind_from_name("MenuItem"), b::MenuKind::item);
  EXPECT_FALSE(b::menu_kind_from_name("window"));
  EXPECT_EQ(b::predefined_from_name("SelectAll"), b::Predefined::select_all);
  EXPECT_EQ(b::predefined_from_name("close_window"), b::Predefined::close_window);
  EXPECT_FALSE(b::predefined_from_name("explode"));

  struct Text {
    const char* written;
    b::MenuText read;
  };
  const Text texts[] = {
      {"&File", {"File", 0}},
      {"Save && Quit", {"Save & Quit", std::nullopt}},
      {"snake_case &a &b&", {"snake_case a &b&", 11}},  // the first mark only; a trailing '&' is one
      {"A&b&c", {"Ab&c", 1}},
      {"end&", {"end&", std::nullopt}},
      {"&&&x", {"&x", 1}},
      {"", {"", std::nullopt}},
  };
  for (const auto& t : texts) EXPECT_EQ(b::read_menu_text(t.written), t.read) << t.written;
  // Drawn with a platform's own mark: GTK's '_', Windows' '&'.
  EXPECT_EQ(b::read_menu_text("snake_case &a &b&").marked('_'), "snake__case _a &b&");
  EXPECT_EQ(b::read_menu_text("Save && &Quit").marked('_'), "Save & _Quit");
  EXPECT_EQ(b::read_menu_text("A&b&c").marked('&'), "A&b&&c");
  EXPECT_EQ(b::read_menu_text("end&").marked('&'), "end&&");

  // What the page writes, as the neutral chord every platform draws.
  auto chord = [](std::initializer_list<const char*> mods, char character, int function = 0,
                  b::NamedKey named = b::NamedKey::none) {
    b::Accelerator a;
    for (std::string_view m : mods) {
      if (m == "primary") a.primary = true;
      if (m == "control") a.control = true;
      if (m == "shift") a.shift = true;
      if (m == "alt") a.alt = true;
      if (m == "super") a.super = true;
    }
    a.character = character;
    a.function = function;
    a.named = named;
    return a;
  };
  struct Case {
    const char* in;
    std::optional<b::Accelerator> out;  // none: refused
  };
  const Case cases[] = {
      {"CmdOrCtrl+Shift+Q", chord({"primary", "shift"}, 'q')},
      {"commandorcontrol+q", chord({"primary"}, 'q')},
      {"Ctrl+Alt+Delete", chord({"control", "alt"}, 0, 0, b::NamedKey::delete_key)},
      {"Option+Meta+7", chord({"alt", "super"}, '7')},
      {"Alt+F4", chord({"alt"}, 0, 4)},
      {"F24", chord({}, 0, 24)},
      {"ctrl++", chord({"control"}, '+')},
      {"Ctrl+Plus", chord({"control"}, '+')},
      {"Ctrl+minus", chord({"control"}, '-')},
      {"Super+Enter", chord({"super"}, 0, 0, b::NamedKey::enter)},
      {"Return", chord({}, 0, 0, b::NamedKey::enter)},
      {"PageDown", chord({}, 0, 0, b::NamedKey::page_down)},
      {"Shift+ArrowLeft", chord({"shift"}, 0, 0, b::NamedKey::left)},
      {"Esc", chord({}, 0, 0, b::NamedKey::escape)},
      {"Ctrl+,", chord({"control"}, ',')},
      {"Ctrl+&", chord({"control"}, '&')},
      {"Ctrl+/", chord({"control"}, '/')},
      {"Ctrl+F25", std::nullopt},
      {"Ctrl+F0", std::nullopt},
      {"Hyper+A", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"", std::nullopt},
      {"Ctrl+Shift", std::nullopt},
      {"Ctrl+F99999999999", std::nullopt},
      {"Ctrl+\xc3\xa9", std::nullopt},
      {"Ctrl+<", std::nullopt},
  };
  for (const auto& c : cases) {
    auto out = b::parse_accelerator(c.in);
    if (c.out) {
      ASSERT_TRUE(out) << c.in << ": " << out.error();
      EXPECT_EQ(*out, *c.out) << c.in;
    } else {
      EXPECT_FALSE(out) << c.in;
    }
  }
  EXPECT_EQ(b::parse_accelerator("Ctrl+Nope").error(), "invalid accelerator \"Ctrl+Nope\": unknown key \"Nope\"");
  EXPECT_EQ(b::parse_accelerator("Hyper+A").error(), "invalid accelerator \"Hyper+A\": unknown modifier \"Hyper\"");
  EXPECT_EQ(b::parse_accelerator("").error(), "invalid accelerator \"\": it is empty");
}
