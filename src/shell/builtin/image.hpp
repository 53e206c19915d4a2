// An image the page holds by handle: straight (non-premultiplied) RGBA, rows top to bottom.
#pragma once
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "shell/builtin/resource_table.hpp"

namespace velnor::shell::builtin {

// Larger images are refused before any pixel buffer is allocated for them.
inline constexpr std::int64_t MAX_IMAGE_SIDE = 16384;
inline constexpr std::int64_t MAX_IMAGE_PIXELS = 16LL * 1024 * 1024;
// Pixels all live images may hold together: four of the largest image, or some thousands of
// icons. An image is counted while anything holds it (a handle, a menu item, a tray icon), so
// its room comes back once the last of them lets it go.
inline constexpr std::uint64_t MAX_IMAGE_MEMORY = std::uint64_t{256} * 1024 * 1024;

// Bytes of pixels the live images hold.
std::uint64_t image_memory_in_use();

class Image : public Resource {
 public:
  Image(int width, int height, std::vector<std::uint8_t> rgba);
  ~Image() override;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  std::string_view kind() const override { return "image"; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<std::uint8_t>& rgba() const { return rgba_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint8_t> rgba_;
};

// Checks the size against the pixel count before taking the bytes, and the room left under
// MAX_IMAGE_MEMORY.
Expected<std::shared_ptr<Image>> make_image(std::int64_t width, std::int64_t height,
                                            std::vector<std::uint8_t> rgba);
Expected<void> check_image_size(std::int64_t width, std::int64_t height);

// What an encoded image's header says, read before any decoder sees it: decoders allocate
// the whole picture from the header's size, whatever we ask of them. Only formats whose size
// we can read here are decoded at all: PNG, JPEG, GIF and BMP.
struct EncodedImageInfo {
  std::string_view format;  // the gdk-pixbuf loader name: "png", "jpeg", "gif", "bmp"
  std::int64_t width;
  std::int64_t height;
};
Expected<EncodedImageInfo> sniff_image(const std::vector<std::uint8_t>& bytes);

}  // namespace velnor::shell::builtin
