// Our images as Windows draws them: icons for the tray (32-bit colour with straight alpha, and a
// mask) and bitmaps for menu items (32-bit, premultiplied, as menus blend them). Images are
// straight RGBA, rows top to bottom; Windows wants BGRA. Scaling is an area average: each pixel
// made is the mean of the source pixels it covers, weighted by alpha so that transparent pixels
// lend no colour to their neighbours.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "shell/win32/builtin/builtin.hpp"

namespace velnor::shell::win32::builtin {

namespace {

// Icons are small; a larger size is refused rather than allocated.
constexpr int MAX_SIDE = 1024;

// The source pixels a made pixel covers along one axis, and how much of each.
struct Span {
  int first = 0;
  std::vector<float> weights;  // summing to 1
};

std::vector<Span> spans(int from, int to) {
  std::vector<Span> out(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;
  for (int i = 0; i < to; ++i) {
    const double start = i * step;
    const double end = (i + 1) * step;
    Span& span = out[static_cast<std::size_t>(i)];
    span.first = std::min(static_cast<int>(start), from - 1);
    const int last = std::min(static_cast<int>(std::ceil(end)) - 1, from - 1);
    for (int s = span.first; s <= std::max(last, span.first); ++s) {
      const double covered = std::min(end, s + 1.0) - std::max(start, static_cast<double>(s));
      span.weights.push_back(static_cast<float>(std::max(covered, 0.0) / (end - start)));
    }
  }
  return out;
}

// The image at `width` x `height`, premultiplied, as floats 0..1 in RGBA order.
std::vector<float> scaled_premultiplied(const Image& image, int width, int height) {
  const auto& rgba = image.rgba();
  const int from_w = image.width();
  const std::vector<Span> across = spans(from_w, width);
  const std::vector<Span> down = spans(image.height(), height);
  std::vector<float> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int y = 0; y < height; ++y) {
    const Span& row_span = down[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      const Span& column_span = across[static_cast<std::size_t>(x)];
      float sum[4] = {0, 0, 0, 0};
      for (std::size_t j = 0; j < row_span.weights.size(); ++j) {
        const std::size_t row = static_cast<std::size_t>(row_span.first) + j;
        for (std::size_t i = 0; i < column_span.weights.size(); ++i) {
          const float weight = row_span.weights[j] * column_span.weights[i];
          const std::size_t at = (row * static_cast<std::size_t>(from_w) + column_span.first + i) * 4;
          const float alpha = rgba[at + 3] / 255.0f;
          sum[0] += weight * alpha * (rgba[at] / 255.0f);
          sum[1] += weight * alpha * (rgba[at + 1] / 255.0f);
          sum[2] += weight * alpha * (rgba[at + 2] / 255.0f);
          sum[3] += weight * alpha;
        }
      }
      std::memcpy(&out[(static_cast<std::size_t>(y) * width + x) * 4], sum, sizeof sum);
    }
  }
  return out;
}

BYTE to_byte(float value) { return static_cast<BYTE>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f)); }

// A top-down 32-bit DIB section of `width` x `height`, its pixels in `bits`.
HBITMAP make_dib(int width, int height, void** bits) {
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof header;
  header.bV5Width = width;
  header.bV5Height = -height;  // rows top to bottom, as the image's
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  HDC screen = GetDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  return bitmap;
}

bool size_fits(const Image& image, int width, int height) {
  return width > 0 && height > 0 && width <= MAX_SIDE && height <= MAX_SIDE && image.width() > 0 &&
         image.height() > 0 &&
         image.rgba().size() == static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()) * 4;
}

// The scaled image written into a new DIB section as BGRA, premultiplied or straight.
HBITMAP bgra_bitmap(const Image& image, int width, int height, bool premultiplied) {
  if (!size_fits(image, width, height)) return nullptr;
  const std::vector<float> pixels = scaled_premultiplied(image, width, height);
  void* bits = nullptr;
  HBITMAP bitmap = make_dib(width, height, &bits);
  if (!bitmap) return nullptr;
  auto* out = static_cast<BYTE*>(bits);
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const float alpha = pixels[i + 3];
    const float undo = premultiplied || alpha <= 0 ? 1.0f : 1.0f / alpha;
    out[i] = to_byte(pixels[i + 2] * undo);
    out[i + 1] = to_byte(pixels[i + 1] * undo);
    out[i + 2] = to_byte(pixels[i] * undo);
    out[i + 3] = to_byte(alpha);
  }
  GdiFlush();
  return bitmap;
}

}  // namespace

HBITMAP bitmap_from_image(const Image& image, int width, int height) {
  return bgra_bitmap(image, width, height, /*premultiplied=*/true);
}

HICON icon_from_image(const Image& image, int width, int height) {
  HBITMAP colour = bgra_bitmap(image, width, height, /*premultiplied=*/false);
  if (!colour) return nullptr;
  // The mask says where the icon is transparent, for whatever draws icons without their alpha:
  // one bit a pixel, rows padded to 16 bits, set where nothing shows.
  BITMAP info{};
  GetObjectW(colour, sizeof info, &info);
  const auto* pixels = static_cast<const BYTE*>(info.bmBits);
  const int stride = ((width + 15) / 16) * 2;
  std::vector<BYTE> mask_bits(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixels[(static_cast<std::size_t>(y) * width + x) * 4 + 3] == 0) {
        mask_bits[static_cast<std::size_t>(y) * stride + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
      }
    }
  }
  HBITMAP mask = CreateBitmap(width, height, 1, 1, mask_bits.data());
  HICON icon = nullptr;
  if (mask) {
    ICONINFO parts{};
    parts.fIcon = TRUE;
    parts.hbmMask = mask;
    parts.hbmColor = colour;
    icon = CreateIconIndirect(&parts);  // copies both bitmaps
    DeleteObject(mask);
  }
  DeleteObject(colour);
  return icon;
}

}  // namespace velnor::shell::win32::builtin
