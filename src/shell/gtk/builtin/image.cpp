// The image area: images made from RGBA pixels, decoded from encoded bytes or loaded from a
// file by gdk-pixbuf's loaders, held by handle, read back as RGBA and measured.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "shell/builtin/area_args.hpp"
#include "shell/builtin/image.hpp"
#include "shell/gtk/builtin/builtin.hpp"

namespace velnor::shell::gtk::builtin {

namespace {

// Encoded images larger than this are refused before decoding.
constexpr std::size_t MAX_ENCODED_BYTES = std::size_t{64} * 1024 * 1024;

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

Expected<std::shared_ptr<Image>> decode_image(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return fail("no image data");
  if (bytes.size() > MAX_ENCODED_BYTES) return fail("image data is too large");
  auto info = sniff_image(bytes);
  if (!info) return fail(info.error());
  if (auto fits = check_image_size(info->width, info->height); !fits) return fail(fits.error());
  // The room is taken before the decoder allocates anything; a decode that fails gives it back.
  auto room = ImageRoom::take(info->width, info->height);
  if (!room) return fail(room.error());
  g_autoptr(GError) error = nullptr;
  g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type(std::string(info->format).c_str(), &error);
  if (!loader)
    return fail("cannot decode " + std::string(info->format) +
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
    result = image_from_pixbuf(pixbuf, std::move(*room));
  }
  return result;
}

Expected<std::vector<std::uint8_t>> read_image_file(const std::string& path) {
  if (path.empty() || path.front() != '/') return fail("the image path must be absolute");
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail("cannot read " + path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail(path + " is not a regular file");
  if (static_cast<std::size_t>(info.st_size) > MAX_ENCODED_BYTES) return fail(path + " is too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!in) return fail("cannot read " + path);
  return bytes;
}

CommandResult add_image(State& s, Expected<std::shared_ptr<Image>> image) {
  if (!image) return fail(image.error());
  auto rid = s.resources.add(*image);
  if (!rid) return fail(rid.error());
  return Json(*rid);
}

// The step back on the loop for an image decoded off it.
LoopStep added_later(StatePtr state, Expected<std::shared_ptr<Image>> image) {
  return [state = std::move(state), image = std::move(image)]() { return add_image(*state, image); };
}

Expected<std::shared_ptr<Image>> image_arg(State& s, const Json& json) {
  auto args = decode<ImageArgs>(json);
  if (!args) return fail(args.error());
  return s.resources.get_as<Image>(args->rid.id, "image");
}

}  // namespace

GdkPixbuf* pixbuf_from_image(const Image& image) {
  g_autoptr(GBytes) bytes = g_bytes_new(image.rgba().data(), image.rgba().size());
  return gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, image.width(), image.height(),
                                   image.width() * 4);
}

HostService image_area(const StatePtr& state) {
  return make_area(
      "image", state,
      {
          {"from_rgba",
           [](State& s, const Invocation& inv) -> CommandResult {
             auto args = decode<FromRgbaArgs>(inv.args);
             if (!args) return fail(args.error());
             return add_image(s, make_image(args->width.value, args->height.value, std::move(args->rgba.value)));
           }},
          // Decoding takes long enough (a 3000x3000 PNG: about a third of a second) to hold every
          // other call behind it, so it runs off the loop; the handle is made back on it.
          {"from_bytes",
           [](State& s, const Invocation& inv) -> Answer {
             auto args = decode<FromBytesArgs>(inv.args);
             if (!args) return fail(args.error());
             return OffLoop{[state = s.shared_from_this(), bytes = std::move(args->bytes.value)]() -> LoopStep {
               return added_later(state, decode_image(bytes));
             }};
           }},
          {"from_path",
           [](State& s, const Invocation& inv) -> Answer {
             auto args = decode<FromPathArgs>(inv.args);
             if (!args) return fail(args.error());
             return OffLoop{[state = s.shared_from_this(), path = std::move(args->path)]() -> LoopStep {
               auto bytes = read_image_file(path);
               if (!bytes) return added_later(state, fail(bytes.error()));
               return added_later(state, decode_image(*bytes));
             }};
           }},
          {"rgba",
           [](State& s, const Invocation& inv) -> CommandResult {
             auto image = image_arg(s, inv.args);
             if (!image) return fail(image.error());
             return Json((*image)->rgba());
           }},
          {"size",
           [](State& s, const Invocation& inv) -> CommandResult {
             auto image = image_arg(s, inv.args);
             if (!image) return fail(image.error());
             return Json{{"width", (*image)->width()}, {"height", (*image)->height()}};
           }},
      });
}

}  // namespace velnor::shell::gtk::builtin
