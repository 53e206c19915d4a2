// The image area: images made from RGBA pixels, decoded from encoded bytes or loaded from a
// file by the platform's decoders, held by handle, read back as RGBA and measured.
#include <nlohmann/json.hpp>

#include "shell/builtin/area_args.hpp"
#include "shell/builtin/areas.hpp"

namespace velnor::shell::builtin {

namespace {

CommandResult add_image(AreaState& s, Expected<std::shared_ptr<Image>> image) {
  if (!image) return fail(image.error());
  auto rid = s.resources.add(*image);
  if (!rid) return fail(rid.error());
  return Json(*rid);
}

// The step back on the loop for an image decoded off it.
LoopStep added_later(AreaPtr state, Expected<std::shared_ptr<Image>> image) {
  return [state = std::move(state), image = std::move(image)]() { return add_image(*state, image); };
}

Expected<std::shared_ptr<Image>> image_arg(AreaState& s, const Json& json) {
  auto args = decode<ImageArgs>(json);
  if (!args) return fail(args.error());
  return s.resources.get_as<Image>(args->rid.id, "image");
}

}  // namespace

HostService image_area(const AreaPtr& state, ImageDecoder decoder) {
  auto decode_bytes = [decoder = std::move(decoder)](const std::vector<std::uint8_t>& bytes) {
    return decode_image(bytes, decoder);
  };
  return make_area<AreaState>(
      "image", state,
      {
          {"from_rgba",
           [](AreaState& s, const Invocation& inv) -> Answer {
             auto args = decode<FromRgbaArgs>(inv.args);
             if (!args) return fail(args.error());
             return add_image(s, make_image(args->width.value, args->height.value, std::move(args->rgba.value)));
           }},
          // Decoding takes long enough (a 3000x3000 PNG: about a third of a second) to hold every
          // other call behind it, so it runs off the loop; the handle is made back on it.
          {"from_bytes",
           [decode_bytes](AreaState& s, const Invocation& inv) -> Answer {
             auto args = decode<FromBytesArgs>(inv.args);
             if (!args) return fail(args.error());
             return OffLoop{
                 [state = s.shared_from_this(), decode_bytes, bytes = std::move(args->bytes.value)]() -> LoopStep {
                   return added_later(state, decode_bytes(bytes));
                 }};
           }},
          {"from_path",
           [decode_bytes](AreaState& s, const Invocation& inv) -> Answer {
             auto args = decode<FromPathArgs>(inv.args);
             if (!args) return fail(args.error());
             return OffLoop{[state = s.shared_from_this(), decode_bytes, path = std::move(args->path),
                             style = s.path_style]() -> LoopStep {
               auto bytes = read_image_file(path, style);
               if (!bytes) return added_later(state, fail(bytes.error()));
               return added_later(state, decode_bytes(*bytes));
             }};
           }},
          {"rgba",
           [](AreaState& s, const Invocation& inv) -> Answer {
             auto image = image_arg(s, inv.args);
             if (!image) return fail(image.error());
             return Json((*image)->rgba());
           }},
          {"size",
           [](AreaState& s, const Invocation& inv) -> Answer {
             auto image = image_arg(s, inv.args);
             if (!image) return fail(image.error());
             return Json{{"width", (*image)->width()}, {"height", (*image)->height()}};
           }},
      });
}

}  // namespace velnor::shell::builtin
