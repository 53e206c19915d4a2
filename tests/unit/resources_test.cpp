// The icon files and the compiled Windows resources, read back byte by byte: the system reads these
// without any code of ours in between, so a wrong field only shows as a missing icon or an empty
// "Details" tab on someone's machine. The .res file is what windres made of resources/velnor.rc.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "main/default_icon.hpp"
#include "velnor/build_settings.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string SOURCE_DIR = VELNOR_SOURCE_DIR;
constexpr std::uint16_t LANG_EN_US = 1033;
constexpr std::uint16_t RT_ICON = 3, RT_GROUP_ICON = 14, RT_VERSION = 16, RT_MANIFEST = 24;
const int ICO_SIZES[] = {16, 24, 32, 48, 64, 128, 256};

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Little-endian reads that refuse to run past the end, so a short or corrupt file fails the test
// instead of reading garbage.
struct Reader {
  const Bytes& bytes;
  std::size_t pos = 0;

  void need(std::size_t n) const {
    if (pos > bytes.size() || bytes.size() - pos < n) throw std::out_of_range("truncated data");
  }
  std::uint8_t u8() {
    need(1);
    return bytes[pos++];
  }
  std::uint16_t u16() {
    auto lo = u8();
    return std::uint16_t(lo | u8() << 8);
  }
  std::uint32_t u32() {
    auto lo = u16();
    return lo | std::uint32_t(u16()) << 16;
  }
  Bytes take(std::size_t n) {
    need(n);
    Bytes out(bytes.begin() + pos, bytes.begin() + pos + n);
    pos += n;
    return out;
  }
  void align4() { pos = (pos + 3) & ~std::size_t{3}; }
  // A NUL-terminated UTF-16 string; resource keys here are all ASCII.
  std::string wstr() {
    std::string out;
    while (auto c = u16()) {
      if (c > 0x7f) throw std::runtime_error("non-ASCII key");
      out += char(c);
    }
    return out;
  }
};

std::uint32_t be32(const Bytes& b, std::size_t at) {
  if (at + 4 > b.size()) throw std::out_of_range("truncated PNG");
  return std::uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

struct PngHeader {
  std::uint32_t width, height;
  int depth, colour_type;
};

// The signature and the IHDR chunk, which must come first.
PngHeader png_header(const Bytes& png) {
  static const std::uint8_t SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < 33 || std::memcmp(png.data(), SIGNATURE, 8) != 0 || std::memcmp(png.data() + 12, "IHDR", 4) != 0)
    throw std::runtime_error("not a PNG");
  return {be32(png, 16), be32(png, 20), png[24], png[25]};
}

struct IcoImage {
  int size;  // as the directory gives it, 0 read as 256
  std::uint8_t colours, reserved;
  std::uint16_t planes, bpp;
  Bytes png;
};

std::vector<IcoImage> read_ico(const Bytes& file) {
  Reader r{file};
  if (r.u16() != 0 || r.u16() != 1) throw std::runtime_error("not an icon file");
  std::vector<IcoImage> images(r.u16());
  for (auto& image : images) {
    auto width = r.u8(), height = r.u8();
    if (width != height) throw std::runtime_error("icon image not square");
    image.size = width == 0 ? 256 : width;  // a directory byte cannot hold 256
    image.colours = r.u8();
    image.reserved = r.u8();
    image.planes = r.u16();
    image.bpp = r.u16();
    auto length = r.u32(), offset = r.u32();
    Reader payload{file, offset};
    image.png = payload.take(length);
  }
  return images;
}

Bytes ico_png(int size) {
  for (auto& image : read_ico(read_file(SOURCE_DIR + "/icons/icon.ico")))
    if (image.size == size) return image.png;
  throw std::runtime_error("no such icon size");
}

TEST(IconFiles, IcoHoldsSevenSquarePngImagesAt32Bpp) {
  auto images = read_ico(read_file(SOURCE_DIR + "/icons/icon.ico"));
  ASSERT_EQ(images.size(), std::size(ICO_SIZES));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto& image = images[i];
    SCOPED_TRACE(image.size);
    EXPECT_EQ(image.size, ICO_SIZES[i]);
    EXPECT_EQ(image.colours, 0);
    EXPECT_EQ(image.reserved, 0);
    EXPECT_EQ(image.planes, 1);
    EXPECT_EQ(image.bpp, 32);
    auto png = png_header(image.png);
    EXPECT_EQ(png.width, std::uint32_t(image.size));
    EXPECT_EQ(png.height, std::uint32_t(image.size));
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.colour_type, 6);  // RGBA
  }
}

TEST(IconFiles, PackagingImagesHaveTheirSizes) {
  const std::pair<const char*, std::uint32_t> cases[] = {
      {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (auto [name, size] : cases) {
    auto png = png_header(read_file(SOURCE_DIR + "/icons/" + name));
    EXPECT_EQ(png.width, size) << name;
    EXPECT_EQ(png.height, size) << name;
    EXPECT_EQ(png.colour_type, 6) << name;
  }

  // icns: big-endian "icns" + total length, then (type, length including its 8-byte head, PNG).
  auto icns = read_file(SOURCE_DIR + "/icons/icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
  EXPECT_EQ(be32(icns, 4), icns.size());
  const std::map<std::string, std::uint32_t> pixels{{"icp4", 16},  {"icp5", 32},  {"icp6", 64},   {"ic07", 128},
                                                    {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}, {"ic11", 32},
                                                    {"ic12", 64},  {"ic13", 256}, {"ic14", 512}};
  std::map<std::string, std::uint32_t> seen;
  std::size_t pos = 8;
  while (pos < icns.size()) {
    std::string type(icns.begin() + pos, icns.begin() + pos + 4);
    auto length = be32(icns, pos + 4);
    ASSERT_GE(length, 8u);
    ASSERT_LE(pos + length, icns.size()) << type;
    auto png = png_header(Bytes(icns.begin() + pos + 8, icns.begin() + pos + length));
    EXPECT_EQ(png.width, png.height) << type;
    seen[type] = png.width;
    pos += length;
  }
  EXPECT_EQ(seen, pixels);
}

// Decoded by gdk-pixbuf, not by the script that wrote the raw file, so the two cannot share a
// mistake.
Bytes decode_png_rgba(const Bytes& png, int size) {
  GError* error = nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
  if (!loader || !gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error) ||
      !gdk_pixbuf_loader_close(loader, &error)) {
    std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    if (loader) g_object_unref(loader);
    throw std::runtime_error("PNG decode failed: " + message);
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  Bytes out;
  if (gdk_pixbuf_get_width(pixbuf) == size && gdk_pixbuf_get_height(pixbuf) == size &&
      gdk_pixbuf_get_n_channels(pixbuf) == 4 && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < size; ++y) {
      const guint8* row = pixels + y * gdk_pixbuf_get_rowstride(pixbuf);
      out.insert(out.end(), row, row + size * 4);
    }
  }
  g_object_unref(loader);
  return out;
}

TEST(DefaultWindowIcon, IsTheIcos16x16ImagePixelForPixel) {
  auto decoded = decode_png_rgba(ico_png(16), 16);
  ASSERT_EQ(decoded.size(), 1024u) << "the .ico's 16x16 image is not 16x16 RGBA";
  EXPECT_EQ(read_file(SOURCE_DIR + "/icons/16x16.rgba"), decoded);

  auto icon = velnor::default_window_icon();
  EXPECT_EQ(icon.width, 16);
  EXPECT_EQ(icon.height, 16);
  EXPECT_EQ(Bytes(icon.rgba.begin(), icon.rgba.end()), decoded);
}

// ---- The compiled resource file ----

// A resource type or name: a number, or a string when not numbered.
struct ResId {
  std::uint16_t number = 0;
  std::string name;
};

ResId read_res_id(Reader& r) {
  if (r.bytes.at(r.pos) == 0xff && r.bytes.at(r.pos + 1) == 0xff) {
    r.pos += 2;
    return {r.u16(), {}};
  }
  return {0, r.wstr()};
}

struct Resource {
  std::uint16_t language;
  Bytes data;
};
// (type, name) -> resource
using ResFile = std::map<std::pair<std::uint16_t, std::uint16_t>, Resource>;

// The 32-bit .res format: a sequence of DWORD-aligned (header, data) records, the first an empty
// marker. Every resource here is numbered in type and name; anything else fails.
ResFile read_res(const Bytes& file) {
  Reader r{file};
  ResFile out;
  bool first = true;
  while (r.pos < file.size()) {
    std::size_t start = r.pos;
    auto data_size = r.u32(), header_size = r.u32();
    auto type = read_res_id(r), name = read_res_id(r);
    r.align4();
    r.u32();  // data version
    r.u16();  // memory flags
    auto language = r.u16();
    r.u32();  // version
    r.u32();  // characteristics
    if (r.pos - start != header_size) throw std::runtime_error("resource header size mismatch");
    auto data = r.take(data_size);
    r.align4();
    if (first) {
      if (data_size != 0 || type.number != 0 || name.number != 0)
        throw std::runtime_error("missing the empty leading record");
      first = false;
      continue;
    }
    if (type.number == 0 || name.number == 0) throw std::runtime_error("named resource " + name.name);
    if (!out.emplace(std::pair{type.number, name.number}, Resource{language, std::move(data)}).second)
      throw std::runtime_error("duplicate resource");
  }
  return out;
}

// Read once; a missing or malformed file fails each test that needs it, with the reason.
const ResFile& compiled() {
  static const ResFile res = [] {
    const std::string path = VELNOR_RES_FILE;
    if (path.empty())
      throw std::runtime_error("no .res file: x86_64-w64-mingw32-windres (binutils-mingw-w64-x86-64) was not found");
    return read_res(read_file(path));
  }();
  return res;
}

const Bytes& data(std::uint16_t type, std::uint16_t name) {
  auto it = compiled().find({type, name});
  if (it == compiled().end())
    throw std::runtime_error("resource " + std::to_string(type) + "/" + std::to_string(name) + " missing");
  return it->second.data;
}

TEST(CompiledResources, HoldExactlyTheIconsVersionAndManifestAllInEnglishUS) {
  std::vector<std::pair<std::uint16_t, std::uint16_t>> keys;
  for (const auto& [key, resource] : compiled()) {
    keys.push_back(key);
    EXPECT_EQ(resource.language, LANG_EN_US) << key.first << "/" << key.second;
  }
  const std::vector<std::pair<std::uint16_t, std::uint16_t>> expected{
      {RT_ICON, 1}, {RT_ICON, 2}, {RT_ICON, 3},           {RT_ICON, 4},    {RT_ICON, 5},
      {RT_ICON, 6}, {RT_ICON, 7}, {RT_GROUP_ICON, 32512}, {RT_VERSION, 1}, {RT_MANIFEST, 1}};
  EXPECT_EQ(keys, expected);
}

TEST(CompiledResources, IconGroupListsTheSevenImagesWhoseDataIsTheIcosPngs) {
  Reader r{data(RT_GROUP_ICON, 32512)};
  EXPECT_EQ(r.u16(), 0);  // reserved
  EXPECT_EQ(r.u16(), 1);  // icon, not cursor
  ASSERT_EQ(r.u16(), std::size(ICO_SIZES));
  for (std::uint16_t i = 0; i < std::size(ICO_SIZES); ++i) {
    int size = ICO_SIZES[i];
    SCOPED_TRACE(size);
    auto width = r.u8(), height = r.u8();
    EXPECT_EQ(width, size == 256 ? 0 : size);
    EXPECT_EQ(height, size == 256 ? 0 : size);
    EXPECT_EQ(r.u8(), 0);    // colour count
    EXPECT_EQ(r.u8(), 0);    // reserved
    EXPECT_EQ(r.u16(), 1);   // planes
    EXPECT_EQ(r.u16(), 32);  // bits per pixel
    auto bytes = r.u32();
    auto id = r.u16();
    EXPECT_EQ(id, i + 1);
    const auto& image = data(RT_ICON, id);
    EXPECT_EQ(bytes, image.size());
    EXPECT_TRUE(image == ico_png(size)) << "RT_ICON " << id << " differs from the .ico's image";
  }
  EXPECT_EQ(r.pos, r.bytes.size());
}

// One node of the version resource's tree: length, value length, type, key, value, children.
struct VersionNode {
  std::string key;
  std::uint16_t type = 0;
  Bytes value;          // binary value (type 0)
  std::u16string text;  // text value (type 1), as stored, terminator included
  std::vector<VersionNode> children;
};

VersionNode read_version_node(Reader& r) {
  std::size_t start = r.pos;
  auto length = r.u16(), value_length = r.u16();
  VersionNode node;
  node.type = r.u16();
  node.key = r.wstr();
  r.align4();
  if (node.type == 1) {
    for (int i = 0; i < value_length; ++i) node.text += char16_t(r.u16());
  } else {
    node.value = r.take(value_length);
  }
  r.align4();
  while (r.pos < start + length) node.children.push_back(read_version_node(r));
  if (r.pos != ((start + length + 3) & ~std::size_t{3}))
    throw std::runtime_error("version node " + node.key + " overruns its length");
  return node;
}

TEST(CompiledResources, VersionResourceFields) {
  Reader r{data(RT_VERSION, 1)};
  auto root = read_version_node(r);
  EXPECT_EQ(r.pos, r.bytes.size());
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  EXPECT_EQ(root.type, 0);

  // The project's one version, "major.minor.patch", as Windows holds it: two 16-bit parts a word.
  unsigned major = 0, minor = 0, patch = 0;
  ASSERT_EQ(std::sscanf(std::string(velnor::build::VERSION).c_str(), "%u.%u.%u", &major, &minor, &patch), 3);
  const std::uint32_t high = (major << 16) | minor, low = patch << 16;
  ASSERT_EQ(root.value.size(), 52u);  // VS_FIXEDFILEINFO
  Reader fixed{root.value};
  EXPECT_EQ(fixed.u32(), 0xFEEF04BDu);  // signature
  EXPECT_EQ(fixed.u32(), 0x00010000u);  // structure version 1.0
  EXPECT_EQ(fixed.u32(), high);         // file version major.minor
  EXPECT_EQ(fixed.u32(), low);          //                .patch.0
  EXPECT_EQ(fixed.u32(), high);         // product version
  EXPECT_EQ(fixed.u32(), low);
  EXPECT_EQ(fixed.u32(), 0x3Fu);     // flags mask
  EXPECT_EQ(fixed.u32(), 0u);        // flags
  EXPECT_EQ(fixed.u32(), 0x40004u);  // VOS_NT_WINDOWS32
  EXPECT_EQ(fixed.u32(), 1u);        // VFT_APP
  EXPECT_EQ(fixed.u32(), 0u);        // subtype
  EXPECT_EQ(fixed.u32(), 0u);        // date, high
  EXPECT_EQ(fixed.u32(), 0u);        // date, low

  ASSERT_EQ(root.children.size(), 2u);
  const auto& strings = root.children[0];
  EXPECT_EQ(strings.key, "StringFileInfo");
  ASSERT_EQ(strings.children.size(), 1u);
  const auto& table = strings.children[0];
  EXPECT_EQ(table.key, "000004b0");
  // Text values count their terminating NUL, as the system's version API expects.
  const std::u16string version(velnor::build::VERSION.begin(), velnor::build::VERSION.end());  // ASCII
  const std::vector<std::pair<std::string, std::u16string>> expected{{"CompanyName", u"velnor"},
                                                                     {"FileDescription", u"Velnor"},
                                                                     {"FileVersion", version},
                                                                     {"ProductName", u"Velnor"},
                                                                     {"ProductVersion", version}};
  std::vector<std::pair<std::string, std::u16string>> seen;
  for (const auto& entry : table.children) {
    EXPECT_EQ(entry.type, 1) << entry.key;
    EXPECT_TRUE(entry.children.empty()) << entry.key;
    std::u16string text = entry.text;
    EXPECT_TRUE(!text.empty() && text.back() == u'\0') << entry.key << " is not NUL-terminated";
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    seen.emplace_back(entry.key, text);
  }
  EXPECT_EQ(seen, expected);

  const auto& vars = root.children[1];
  EXPECT_EQ(vars.key, "VarFileInfo");
  ASSERT_EQ(vars.children.size(), 1u);
  const auto& translation = vars.children[0];
  EXPECT_EQ(translation.key, "Translation");
  EXPECT_EQ(translation.type, 0);
  ASSERT_EQ(translation.value.size(), 4u);  // one (language, code page) pair
  Reader pair{translation.value};
  EXPECT_EQ(pair.u16(), 0);
  EXPECT_EQ(pair.u16(), 1200);
}

// The manifest as a flat list of elements in document order: depth, name, attributes, and the
// text an element holds (only a setting's value does).
struct Element {
  int depth;
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  bool operator==(const Element&) const = default;
};

void PrintTo(const Element& e, std::ostream* os) {
  *os << std::string(2 * e.depth, ' ') << '<' << e.name;
  for (const auto& [key, value] : e.attributes) *os << ' ' << key << "=\"" << value << '"';
  *os << '>' << e.text << "\n";
}

std::vector<Element> parse_xml(const std::string& text) {
  struct State {
    std::vector<Element> elements;
    int depth = 0;
  } state;
  GMarkupParser parser{};
  parser.start_element = [](GMarkupParseContext*, const gchar* name, const gchar** keys, const gchar** values,
                            gpointer data, GError**) {
    auto* s = static_cast<State*>(data);
    Element e{s->depth++, name, {}};
    for (int i = 0; keys[i]; ++i) e.attributes[keys[i]] = values[i];
    s->elements.push_back(std::move(e));
  };
  parser.end_element = [](GMarkupParseContext*, const gchar*, gpointer data, GError**) {
    --static_cast<State*>(data)->depth;
  };
  parser.text = [](GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
    auto* s = static_cast<State*>(data);
    std::string_view words(text, length);
    while (!words.empty() && g_ascii_isspace(words.front())) words.remove_prefix(1);
    while (!words.empty() && g_ascii_isspace(words.back())) words.remove_suffix(1);
    if (!words.empty() && !s->elements.empty()) s->elements.back().text += words;
  };
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, GMarkupParseFlags(0), &state, nullptr);
  GError* error = nullptr;
  bool ok = g_markup_parse_context_parse(context, text.data(), gssize(text.size()), &error) &&
            g_markup_parse_context_end_parse(context, &error);
  g_markup_parse_context_free(context);
  if (!ok) {
    std::string message = error->message;
    g_error_free(error);
    throw std::runtime_error("manifest is not well-formed: " + message);
  }
  return state.elements;
}

TEST(CompiledResources, ManifestAsksForCommonControls6PerMonitorScaleAndWindows10) {
  const auto& bytes = data(RT_MANIFEST, 1);
  std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u);
  // Anything beyond this tree (an execution level, say) fails; so does a missing piece.
  const std::vector<Element> expected{
      {0, "assembly", {{"xmlns", "urn:schemas-microsoft-com:asm.v1"}, {"manifestVersion", "1.0"}}},
      {1, "dependency", {}},
      {2, "dependentAssembly", {}},
      {3,
       "assemblyIdentity",
       {{"type", "win32"},
        {"name", "Microsoft.Windows.Common-Controls"},
        {"version", "6.0.0.0"},
        {"processorArchitecture", "*"},
        {"publicKeyToken", "6595b64144ccf1df"},
        {"language", "*"}}},
      {1, "compatibility", {{"xmlns", "urn:schemas-microsoft-com:compatibility.v1"}}},
      {2, "application", {}},
      {3, "supportedOS", {{"Id", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}}},
      {1, "application", {{"xmlns", "urn:schemas-microsoft-com:asm.v3"}}},
      {2, "windowsSettings", {}},
      {3, "dpiAware", {{"xmlns", "http://schemas.microsoft.com/SMI/2005/WindowsSettings"}}, "true/pm"},
      {3,
       "dpiAwareness",
       {{"xmlns", "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}},
       "PerMonitorV2, PerMonitor"}};
  EXPECT_EQ(parse_xml(text), expected);
}

}  // namespace
