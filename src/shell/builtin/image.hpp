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

// Bytes of pixels the live images hold, and the room taken for images being made.
std::uint64_t image_memory_in_use();

// Room for an image's pixels under MAX_IMAGE_MEMORY, held from before the image is made until
// its last holder lets it go, and given back when the image is never made. Images are made on
// the worker threads (decoding) as well as on the loop, so the room left is checked and taken in
// one step: two images made at once cannot both take the last of it.
class ImageRoom {
 public:
  ImageRoom() = default;  // none taken
  // Room for `width` x `height` RGBA pixels (sizes already checked), or why there is none.
  static Expected<ImageRoom> take(std::int64_t width, std::int64_t height);
  ImageRoom(ImageRoom&& other) noexcept;
  ImageRoom& operator=(ImageRoom&& other) noexcept;
  ImageRoom(const ImageRoom&) = delete;
  ImageRoom& operator=(const ImageRoom&) = delete;
  ~ImageRoom() { give_back(); }
  std::uint64_t bytes() const { return bytes_; }
  void give_back();

 private:
  explicit ImageRoom(std::uint64_t bytes) : bytes_(bytes) {}
  std::uint64_t bytes_ = 0;
};

class Image : public Resource {
 public:
  Image(int width, int height, std::vector<std::uint8_t> rgba, ImageRoom room);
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
  ImageRoom room_;
};

// Checks the size against the pixel count before taking the bytes, and takes the image's room
// under MAX_IMAGE_MEMORY; or uses `room` taken before (for an image decoded after its header was
// read), taking it again only if the pixels turned out another size.
Expected<std::shared_ptr<Image>> make_image(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba,
                                            ImageRoom room = {});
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
