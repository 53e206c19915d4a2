// The image area's decoders on GTK: gdk-pixbuf's loaders, and the pixbufs the menus and tray
// icons draw from our images.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

namespace {

// The header was checked before decoding; this catches a decoder that finds another size.
struct Decode {
  bool too_large = false;
  int width = 0;
  int height = 0;
};

void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* decode = static_cast<Decode*>(data);
  decode->width = width;
  decode->height = height;
  if (!check_image_size(width, height)) {
    decode->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 1, 1);
  }
}

Expected<std::shared_ptr<Image>> image_from_pixbuf(GdkPixbuf* pixbuf, ImageRoom room) {
  g_autoptr(GdkPixbuf) rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                               : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
  if (!rgba) return fail("cannot convert the image to RGBA");
  int width = gdk_pixbuf_get_width(rgba);
  int height = gdk_pixbuf_get_height(rgba);
  int stride = gdk_pixbuf_get_rowstride(rgba);
  const guint8* pixels = gdk_pixbuf_read_pixels(rgba);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    std::memcpy(out.data() + static_cast<std::size_t>(y) * width * 4, pixels + static_cast<std::size_t>(y) * stride,
                static_cast<std::size_t>(width) * 4);
  }
  return make_image(width, height, std::move(out), std::move(room));
}

}  // namespace

Expected<std::shared_ptr<Image>> decode_with_pixbuf(const std::vector<std::uint8_t>& bytes,
                                                    const EncodedImageInfo& info, ImageRoom room) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type(std::string(info.format).c_str(), &error);
  if (!loader)
    return fail("cannot decode " + std::string(info.format) +
                " images here: " + (error ? error->message : "no decoder"));
  Decode state;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &state);
  bool ok = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), &error);
  ok = gdk_pixbuf_loader_close(loader, ok ? &error : nullptr) && ok;
  Expected<std::shared_ptr<Image>> result = fail("cannot decode the image");
  if (!ok) {
    result = fail(std::string("cannot decode the image: ") + (error ? error->message : "unknown format"));
  } else if (state.too_large) {
    result =
        fail("image of " + std::to_string(state.width) + "x" + std::to_string(state.height) + " pixels is too large");
  } else if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
    result = image_from_pixbuf(pixbuf, std::move(room));
  }
  return result;
}

GdkPixbuf* pixbuf_from_image(const Image& image) {
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba().data(), image.rgba().size());
  return gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width(), image.height(),
                                   image.width() * 4);
}

}  // namespace velnor::shell::gtk::builtin
