// Host-side objects a page holds by handle (images, menus and their items, tray icons). The
// page only ever sees small integers; the objects stay in the host and are released by handle.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/expected.hpp"

namespace velnor::shell::builtin {

using ResourceId = std::uint32_t;

// Live handles one program may hold at once. A page's menus, icons and tray items come to a
// few hundred; a page past this is piling handles up, and gets an error until it closes some.
inline constexpr std::size_t MAX_LIVE_HANDLES = 4096;

class Resource {
 public:
  virtual ~Resource() = default;
  virtual std::string_view kind() const = 0;
  // The page let go of its handle. Objects that show something on the desktop (a tray icon)
  // take it down here; others simply live on while something else still holds them.
  virtual void on_close() {}
};

class ResourceTable {
 public:
  // Handles are never reused, so a stale handle cannot reach a newer object. Past
  // MAX_LIVE_HANDLES live ones, refused; closing one gives its place back.
  Expected<ResourceId> add(std::shared_ptr<Resource> resource);
  // The handle already given out for this object, or a new one.
  Expected<ResourceId> find_or_add(const std::shared_ptr<Resource>& resource);
  std::shared_ptr<Resource> get(ResourceId id) const;
  Expected<void> close(ResourceId id);
  std::size_t size() const { return resources_.size(); }

  // The object behind `id` if it is a T; `what` names T in the error ("image", "menu").
  template <class T>
  Expected<std::shared_ptr<T>> get_as(ResourceId id, std::string_view what) const {
    auto resource = get(id);
    if (!resource) return fail("no resource with handle " + std::to_string(id));
    auto typed = std::dynamic_pointer_cast<T>(resource);
    if (!typed) {
      return fail("resource " + std::to_string(id) + " is a " + std::string(resource->kind()) + ", not a " +
                  std::string(what));
    }
    return typed;
  }

 private:
  std::map<ResourceId, std::shared_ptr<Resource>> resources_;
  ResourceId next_ = 1;
};

}  // namespace velnor::shell::builtin
