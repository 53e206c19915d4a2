// The image area on Win32: WIC's decoders, reached through the bridge as the
// page calls them, on images this file encodes itself (PNG, JPEG, GIF and BMP,
// each the smallest encoder that makes a valid file). Sizes, pixels and errors
// are the Linux test's where the answer is the same; JPEG is lossy, so its
// pixels are the colour within a few steps.
#include <objbase.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "builtin_win32_fixture.hpp"

namespace velnor::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16be(Bytes &out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
void put32be(Bytes &out, std::uint32_t v) {
  put16be(out, v >> 16);
  put16be(out, v & 0xFFFF);
}
void put16le(Bytes &out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32le(Bytes &out, std::uint32_t v) {
  put16le(out, v & 0xFFFF);
  put16le(out, v >> 16);
}
void append(Bytes &out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Six pixels, 3x2, rows top to bottom, as RGB.
struct Rgb {
  std::uint8_t r, g, b;
};
const std::vector<Rgb> SIX = {{0x33, 0x66, 0x99}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00},
                              {0x00, 0x00, 0xFF}, {0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00}};

Json rgba_of(const std::vector<Rgb> &pixels, int alpha = 255) {
  Json out = Json::array();
  for (const auto &p : pixels) out.insert(out.end(), {p.r, p.g, p.b, alpha});
  return out;
}

// --- PNG: filter 0 on every row, in a zlib stream of stored (uncompressed)
// blocks.

std::uint32_t crc32(const std::uint8_t *data, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void png_chunk(Bytes &out, std::string_view type, const Bytes &data) {
  put32be(out, static_cast<std::uint32_t>(data.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32be(out, crc32(body.data(), body.size()));
}

// `channels` 3 (RGB) or 4 (RGBA) bytes a pixel, rows top to bottom.
Bytes png(std::uint32_t width, std::uint32_t height, int channels, const Bytes &pixels) {
  Bytes raw;
  const std::size_t row = static_cast<std::size_t>(width) * channels;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), pixels.begin() + y * row, pixels.begin() + (y + 1) * row);
  }
  Bytes z{0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t n = std::min<std::size_t>(raw.size() - at, 65535);
    z.push_back(at + n == raw.size() ? 1 : 0);
    put16le(z, static_cast<std::uint32_t>(n));
    put16le(z, static_cast<std::uint32_t>(~n & 0xFFFF));
    z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    at += n;
  } while (at < raw.size());
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  put32be(z, (b << 16) | a);

  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  put32be(header, width);
  put32be(header, height);
  header.insert(header.end(), {8, static_cast<std::uint8_t>(channels == 4 ? 6 : 2), 0, 0, 0});
  png_chunk(out, "IHDR", header);
  png_chunk(out, "IDAT", z);
  png_chunk(out, "IEND", {});
  return out;
}

Bytes rgb_bytes(const std::vector<Rgb> &pixels) {
  Bytes out;
  for (const auto &p : pixels) out.insert(out.end(), {p.r, p.g, p.b});
  return out;
}

// --- JPEG: baseline, of one colour. Every 8x8 block of each component is flat,
// so it carries a DC value and an end of block; with a quantiser of ones the DC
// value is exact.

class BitWriter {
 public:
  void put(std::uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = static_cast<std::uint8_t>((byte_ << 1) | ((bits >> i) & 1));
      if (++filled_ == 8) flush_byte();
    }
  }
  Bytes finish() {
    while (filled_ != 0) put(1, 1);  // padded with ones
    return std::move(out_);
  }

 private:
  void flush_byte() {
    out_.push_back(byte_);
    if (byte_ == 0xFF) out_.push_back(0x00);  // a data byte, not a marker
    byte_ = 0;
    filled_ = 0;
  }
  Bytes out_;
  std::uint8_t byte_ = 0;
  int filled_ = 0;
};

// The usual luminance DC table: for each size category, its code and length.
constexpr std::uint8_t DC_BITS[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint16_t DC_CODE[12] = {0b00,   0b010,   0b011,    0b100,     0b101,      0b110,
                                       0b1110, 0b11110, 0b111110, 0b1111110, 0b11111110, 0b111111110};
constexpr int DC_LENGTH[12] = {2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9};

void put_dc(BitWriter &bits, int diff) {
  int category = 0;
  for (int m = std::abs(diff); m > 0; m >>= 1) ++category;
  bits.put(DC_CODE[category], DC_LENGTH[category]);
  if (category > 0) bits.put(static_cast<std::uint32_t>(diff >= 0 ? diff : diff + (1 << category) - 1), category);
  bits.put(0, 1);  // the AC table's one code: end of block
}

void jpeg_segment(Bytes &out, std::uint8_t marker, const Bytes &data) {
  out.insert(out.end(), {0xFF, marker});
  put16be(out, static_cast<std::uint32_t>(data.size() + 2));
  out.insert(out.end(), data.begin(), data.end());
}

Bytes flat_jpeg(int width, int height, Rgb colour) {
  const double r = colour.r, g = colour.g, b = colour.b;
  const int ycc[3] = {static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5),
                      static_cast<int>(-0.168736 * r - 0.331264 * g + 0.5 * b + 128.5),
                      static_cast<int>(0.5 * r - 0.418688 * g - 0.081312 * b + 128.5)};
  Bytes out{0xFF, 0xD8};
  jpeg_segment(out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  Bytes quant{0x00};
  quant.resize(65, 1);
  jpeg_segment(out, 0xDB, quant);
  Bytes frame{8};
  put16be(frame, static_cast<std::uint32_t>(height));
  put16be(frame, static_cast<std::uint32_t>(width));
  frame.insert(frame.end(), {3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
  jpeg_segment(out, 0xC0, frame);
  Bytes dc{0x00};
  dc.insert(dc.end(), std::begin(DC_BITS), std::end(DC_BITS));
  for (std::uint8_t v = 0; v < 12; ++v) dc.push_back(v);
  jpeg_segment(out, 0xC4, dc);
  Bytes ac{0x10, 1};
  ac.resize(17, 0);
  ac.push_back(0x00);  // the one symbol: end of block
  jpeg_segment(out, 0xC4, ac);
  jpeg_segment(out, 0xDA, {3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0});

  BitWriter bits;
  const int blocks = ((width + 7) / 8) * ((height + 7) / 8);
  for (int block = 0; block < blocks; ++block)
    for (int c = 0; c < 3; ++c) put_dc(bits, block == 0 ? 8 * (ycc[c] - 128) : 0);
  Bytes scan = bits.finish();
  out.insert(out.end(), scan.begin(), scan.end());
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// --- GIF: its LZW codes are all literals. A clear code before every second
// pixel keeps the code width at its first size, so the decoder's table never
// grows.

Bytes gif(int screen_width, int screen_height, int width, int height, const std::vector<Rgb> &palette,
          const std::vector<std::uint8_t> &indices, int transparent = -1) {
  int size_bits = 1;
  while ((1 << size_bits) < static_cast<int>(palette.size())) ++size_bits;
  Bytes out;
  append(out, "GIF89a");
  put16le(out, static_cast<std::uint32_t>(screen_width));
  put16le(out, static_cast<std::uint32_t>(screen_height));
  out.insert(out.end(), {static_cast<std::uint8_t>(0x80 | ((size_bits - 1) << 4) | (size_bits - 1)), 0, 0});
  for (int i = 0; i < (1 << size_bits); ++i) {
    const Rgb c = i < static_cast<int>(palette.size()) ? palette[i] : Rgb{0, 0, 0};
    out.insert(out.end(), {c.r, c.g, c.b});
  }
  if (transparent >= 0) out.insert(out.end(), {0x21, 0xF9, 4, 0x01, 0, 0, static_cast<std::uint8_t>(transparent), 0});
  out.push_back(0x2C);
  put32le(out, 0);  // at the screen's corner
  put16le(out, static_cast<std::uint32_t>(width));
  put16le(out, static_cast<std::uint32_t>(height));
  out.push_back(0);

  const int min_code = std::max(2, size_bits);
  const std::uint32_t clear = 1u << min_code;
  const int code_width = min_code + 1;
  Bytes lzw;
  std::uint32_t pending = 0;
  int pending_bits = 0;
  auto put = [&](std::uint32_t code) {
    pending |= code << pending_bits;
    pending_bits += code_width;
    while (pending_bits >= 8) {
      lzw.push_back(static_cast<std::uint8_t>(pending));
      pending >>= 8;
      pending_bits -= 8;
    }
  };
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i % 2 == 0) put(clear);
    put(indices[i]);
  }
  put(clear + 1);  // end of information
  if (pending_bits > 0) lzw.push_back(static_cast<std::uint8_t>(pending));

  out.push_back(static_cast<std::uint8_t>(min_code));
  for (std::size_t at = 0; at < lzw.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, lzw.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), lzw.begin() + at, lzw.begin() + at + n);
  }
  out.push_back(0);
  out.push_back(0x3B);
  return out;
}

// --- BMP: 24 bits a pixel, rows of BGR padded to four bytes, the bottom row
// first unless top_down.

Bytes bmp(int width, int height, const std::vector<Rgb> &pixels, bool top_down) {
  const std::uint32_t stride = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
  const std::uint32_t image = stride * static_cast<std::uint32_t>(height);
  Bytes out;
  append(out, "BM");
  put32le(out, 54 + image);
  put32le(out, 0);
  put32le(out, 54);
  put32le(out, 40);
  put32le(out, static_cast<std::uint32_t>(width));
  put32le(out, static_cast<std::uint32_t>(top_down ? -height : height));
  put16le(out, 1);
  put16le(out, 24);
  put32le(out, 0);  // BI_RGB
  put32le(out, image);
  put32le(out, 2835);
  put32le(out, 2835);
  put32le(out, 0);
  put32le(out, 0);
  for (int i = 0; i < height; ++i) {
    const int y = top_down ? i : height - 1 - i;
    for (int x = 0; x < width; ++x) {
      const Rgb &p = pixels[static_cast<std::size_t>(y) * width + x];
      out.insert(out.end(), {p.b, p.g, p.r});
    }
    out.resize(out.size() + (stride - static_cast<std::uint32_t>(width) * 3), 0);
  }
  return out;
}

Json json_bytes(const Bytes &bytes) { return Json(std::vector<int>(bytes.begin(), bytes.end())); }

Bytes cut(Bytes bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

const std::vector<std::uint8_t> SIX_INDICES = {0, 1, 2, 3, 4, 5};

TEST_F(BuiltinWin32, ImagesDecodeToTheirSizeAndPixels) {
  struct Case {
    const char *what;
    Bytes bytes;
    Json size;
    Json rgba;
  };
  const Bytes red_half{0xFF, 0x00, 0x00, 0x80, 0x33, 0x66, 0x99, 0xFF};
  const Case cases[] = {
      {"png, rgb", png(3, 2, 3, rgb_bytes(SIX)), {{"width", 3}, {"height", 2}}, rgba_of(SIX)},
      // Straight alpha: half-transparent red is still full red.
      {"png, rgba",
       png(2, 1, 4, red_half),
       {{"width", 2}, {"height", 1}},
       Json(std::vector<int>(red_half.begin(), red_half.end()))},
      {"gif", gif(3, 2, 3, 2, SIX, SIX_INDICES), {{"width", 3}, {"height", 2}}, rgba_of(SIX)},
      {"bmp, bottom-up rows", bmp(3, 2, SIX, false), {{"width", 3}, {"height", 2}}, rgba_of(SIX)},
      {"bmp, top-down rows", bmp(3, 2, SIX, true), {{"width", 3}, {"height", 2}}, rgba_of(SIX)},
  };
  for (const auto &c : cases) {
    Json rid = ok("image.from_bytes", {{"bytes", json_bytes(c.bytes)}});
    ASSERT_TRUE(rid.is_number()) << c.what;
    EXPECT_EQ(ok("image.size", {{"rid", rid}}), c.size) << c.what;
    EXPECT_EQ(ok("image.rgba", {{"rid", rid}}), c.rgba) << c.what;
    EXPECT_EQ(ok("resources.close", {{"rid", rid}}), nullptr);
  }

  // A transparent index is alpha 0.
  Json clear = ok("image.from_bytes", {{"bytes", json_bytes(gif(3, 2, 3, 2, SIX, SIX_INDICES, 1))}});
  Json pixels = ok("image.rgba", {{"rid", clear}});
  ASSERT_EQ(pixels.size(), 24u);
  EXPECT_EQ(pixels[7], 0);
  EXPECT_EQ(pixels[3], 255);
  ok("resources.close", {{"rid", clear}});

  // JPEG keeps the colour within a few steps; it has no alpha.
  Json photo = ok("image.from_bytes", {{"bytes", json_bytes(flat_jpeg(3, 2, {0x33, 0x66, 0x99}))}});
  EXPECT_EQ(ok("image.size", {{"rid", photo}}), (Json{{"width", 3}, {"height", 2}}));
  pixels = ok("image.rgba", {{"rid", photo}});
  ASSERT_EQ(pixels.size(), 24u);
  const int want[4] = {0x33, 0x66, 0x99, 255};
  for (std::size_t i = 0; i < pixels.size(); ++i) EXPECT_NEAR(pixels[i].get<int>(), want[i % 4], 3) << "byte " << i;
  ok("resources.close", {{"rid", photo}});

  // A larger JPEG, many blocks of it.
  Json wide = ok("image.from_bytes", {{"bytes", json_bytes(flat_jpeg(40, 17, {200, 30, 60}))}});
  EXPECT_EQ(ok("image.size", {{"rid", wide}}), (Json{{"width", 40}, {"height", 17}}));
  ok("resources.close", {{"rid", wide}});
}

TEST_F(BuiltinWin32, ImagesLoadFromAFile) {
  const Bytes encoded = png(3, 2, 3, rgb_bytes(SIX));
  const auto dir = std::filesystem::temp_directory_path() / ("velnor-image-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "p.png";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char *>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
  Json loaded = ok("image.from_path", {{"path", narrow(file.wstring())}});
  EXPECT_EQ(ok("image.size", {{"rid", loaded}}), (Json{{"width", 3}, {"height", 2}}));
  EXPECT_EQ(ok("image.rgba", {{"rid", loaded}}), rgba_of(SIX));
  ok("resources.close", {{"rid", loaded}});
  // The same file through a share of this machine's own: refused before Windows is asked to reach
  // any server, which would offer it the user's credentials.
  const std::string drive_letter(1, narrow(file.wstring())[0]);
  const std::string rest = narrow(file.wstring()).substr(2);
  for (const std::string &share :
       {"\\\\localhost\\" + drive_letter + "$" + rest, "//localhost/" + drive_letter + "$" + rest,
        "\\\\?\\UNC\\localhost\\" + drive_letter + "$" + rest}) {
    auto refused = call("image.from_path", {{"path", share}});
    ASSERT_FALSE(refused) << share;
    EXPECT_EQ(refused.error(), "network paths are not taken: " + share);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(BuiltinWin32, DamagedAndOversizedImagesAreClearErrors) {
  const Bytes good_png = png(3, 2, 3, rgb_bytes(SIX));
  Bytes bad_deflate = good_png;
  bad_deflate[8 + 25 + 8 + 2] = 0x07;  // the first stored block's header: a reserved block type
  const Bytes jpeg = flat_jpeg(16, 16, {0x33, 0x66, 0x99});
  const Bytes picture = gif(3, 2, 3, 2, SIX, SIX_INDICES);
  const Bytes bitmap = bmp(3, 2, SIX, false);
  struct Case {
    const char *what;
    Bytes bytes;
  };
  const Case damaged[] = {
      {"png cut in its pixels", cut(good_png, good_png.size() - 30)},
      {"png cut after its header", cut(good_png, 40)},
      {"png with a broken deflate stream", bad_deflate},
      {"jpeg cut in its tables", cut(jpeg, 150)},
      {"gif cut in its pixels", cut(picture, picture.size() - 6)},
      {"bmp cut in its pixels", cut(bitmap, bitmap.size() - 8)},
  };
  for (const auto &c : damaged) {
    auto answer = call("image.from_bytes", {{"bytes", json_bytes(c.bytes)}});
    ASSERT_FALSE(answer) << c.what << " decoded";
    EXPECT_EQ(answer.error().rfind("cannot decode the image: ", 0), 0u) << c.what << ": " << answer.error();
  }

  // A GIF whose screen is 3x2 but whose picture is 20000x1: its header passes,
  // WIC's size does not.
  const std::vector<std::uint8_t> long_row(20000, 2);
  auto long_gif = call("image.from_bytes", {{"bytes", json_bytes(gif(3, 2, 20000, 1, SIX, long_row))}});
  ASSERT_FALSE(long_gif);
  EXPECT_EQ(long_gif.error(), "image of 20000x1 pixels is too large");

  // The Linux test's: a PNG header that claims 900 million pixels in 60 bytes,
  // refused before any decoding.
  auto huge = call("image.from_bytes", {{"bytes",
                                         "iVBORw0KGgoAAAANSUhEUgAAdTAAAHUwCAYAAABmJ/"
                                         "i6AAAADElEQVR4nGNgoD0AAABkAAGGZDw1"}});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error(), "image of 30000x30000 pixels is too large");
  auto wide_bmp = call("image.from_bytes", {{"bytes", json_bytes(bmp(20000, 1, std::vector<Rgb>(20000), false))}});
  ASSERT_FALSE(wide_bmp);
  EXPECT_EQ(wide_bmp.error(), "image of 20000x1 pixels is too large");
}

// As the worker pool runs it: on a thread of its own, which it leaves without
// COM.
TEST_F(BuiltinWin32, ImagesDecodeOnAThreadOfTheirOwn) {
  const Bytes encoded = bmp(3, 2, SIX, false);
  std::string outcome;
  HRESULT after = E_FAIL;
  std::thread([&] {
    auto info = shell::builtin::sniff_image(encoded);
    if (!info) {
      outcome = info.error();
      return;
    }
    auto image = win32::builtin::decode_with_wic(encoded, *info, {});
    outcome = image ? std::to_string((*image)->width()) + "x" + std::to_string((*image)->height()) : image.error();
    after = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(after)) CoUninitialize();
  }).join();
  EXPECT_EQ(outcome, "3x2");
  EXPECT_EQ(after, S_OK) << "the decode left COM set up on its thread";
}

}  // namespace
}  // namespace velnor::test
