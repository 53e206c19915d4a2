#include "shell/builtin/image.hpp"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

namespace velnor::shell::builtin {

namespace {
std::atomic<std::uint64_t> memory_in_use{0};
}

std::uint64_t image_memory_in_use() { return memory_in_use.load(); }

Expected<ImageRoom> ImageRoom::take(std::int64_t width, std::int64_t height) {
  const auto bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  std::uint64_t used = memory_in_use.load();
  do {
    if (bytes > MAX_IMAGE_MEMORY - used) {
      return fail("no room for another image of " + std::to_string(width) + "x" + std::to_string(height) +
                  " pixels: images may hold " + std::to_string(MAX_IMAGE_MEMORY >> 20) +
                  " MiB at once; close some first");
    }
  } while (!memory_in_use.compare_exchange_weak(used, used + bytes));
  return ImageRoom(bytes);
}

ImageRoom::ImageRoom(ImageRoom&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}

ImageRoom& ImageRoom::operator=(ImageRoom&& other) noexcept {
  if (this != &other) {
    give_back();
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void ImageRoom::give_back() { memory_in_use -= std::exchange(bytes_, 0); }

Image::Image(int width, int height, std::vector<std::uint8_t> rgba, ImageRoom room)
    : width_(width), height_(height), rgba_(std::move(rgba)), room_(std::move(room)) {}

Expected<void> check_image_size(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) return fail("an image needs a width and a height above 0");
  if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE || width * height > MAX_IMAGE_PIXELS) {
    return fail("image of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is too large");
  }
  return {};
}

Expected<std::shared_ptr<Image>> make_image(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba,
                                            ImageRoom room) {
  if (auto ok = check_image_size(width, height); !ok) return fail(ok.error());
  auto expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
  if (rgba.size() != expected) {
    return fail("expected " + std::to_string(expected) + " bytes of RGBA for " + std::to_string(width) + "x" +
                std::to_string(height) + " pixels, got " + std::to_string(rgba.size()));
  }
  if (room.bytes() != expected) {
    room.give_back();
    auto taken = ImageRoom::take(width, height);
    if (!taken) return fail(taken.error());
    room = std::move(*taken);
  }
  return std::make_shared<Image>(static_cast<int>(width), static_cast<int>(height), std::move(rgba), std::move(room));
}

namespace {

std::uint32_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) { return (be16(b, at) << 16) | be16(b, at + 2); }
std::uint32_t le16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at + 1]} << 8) | b[at];
}
std::int64_t le32s(const std::vector<std::uint8_t>& b, std::size_t at) {
  auto u = (le16(b, at + 2) << 16) | le16(b, at);
  return static_cast<std::int32_t>(u);
}
bool starts_with(const std::vector<std::uint8_t>& b, std::string_view magic) {
  return b.size() >= magic.size() && std::equal(magic.begin(), magic.end(), b.begin(), [](char m, std::uint8_t c) {
           return static_cast<std::uint8_t>(m) == c;
         });
}

// The first start-of-frame segment carries the picture's size.
Expected<EncodedImageInfo> sniff_jpeg(const std::vector<std::uint8_t>& b) {
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return fail("damaged JPEG header");
    std::uint8_t marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    std::uint32_t length = be16(b, at + 2);
    if (length < 2) return fail("damaged JPEG header");
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) break;
      return EncodedImageInfo{"jpeg", be16(b, at + 7), be16(b, at + 5)};
    }
    at += 2 + length;
  }
  return fail("JPEG data without a frame header");
}

}  // namespace

Expected<EncodedImageInfo> sniff_image(const std::vector<std::uint8_t>& b) {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) {
    if (b.size() < 24 || !std::equal(b.begin() + 12, b.begin() + 16, "IHDR")) {
      return fail("damaged PNG header");
    }
    return EncodedImageInfo{"png", be32(b, 16), be32(b, 20)};
  }
  if (starts_with(b, "\xFF\xD8")) return sniff_jpeg(b);
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) {
    if (b.size() < 10) return fail("damaged GIF header");
    return EncodedImageInfo{"gif", le16(b, 6), le16(b, 8)};
  }
  if (starts_with(b, "BM")) {
    if (b.size() < 26) return fail("damaged BMP header");
    auto header = le32s(b, 14);
    if (header == 12) return EncodedImageInfo{"bmp", le16(b, 18), le16(b, 20)};
    auto height = le32s(b, 22);  // negative for top-down rows
    return EncodedImageInfo{"bmp", le32s(b, 18), height < 0 ? -height : height};
  }
  return fail("unsupported image format: PNG, JPEG, GIF and BMP can be decoded");
}

}  // namespace velnor::shell::builtin
