#include "shell/builtin/resource_table.hpp"

#include <limits>

namespace velnor::shell::builtin {

Expected<ResourceId> ResourceTable::add(std::shared_ptr<Resource> resource) {
  if (!resource) return fail("no resource to add");
  if (resources_.size() >= MAX_LIVE_HANDLES) {
    return fail("too many open handles: at most " + std::to_string(MAX_LIVE_HANDLES) +
                " may be open at once; close some first");
  }
  if (next_ == std::numeric_limits<ResourceId>::max()) return fail("out of resource handles");
  ResourceId id = next_++;
  resources_.emplace(id, std::move(resource));
  return id;
}

Expected<ResourceId> ResourceTable::find_or_add(const std::shared_ptr<Resource>& resource) {
  for (const auto& [id, held] : resources_) {
    if (held == resource) return id;
  }
  return add(resource);
}

std::shared_ptr<Resource> ResourceTable::get(ResourceId id) const {
  auto it = resources_.find(id);
  return it == resources_.end() ? nullptr : it->second;
}

Expected<void> ResourceTable::close(ResourceId id) {
  auto it = resources_.find(id);
  if (it == resources_.end()) return fail("no resource with handle " + std::to_string(id));
  auto resource = std::move(it->second);
  resources_.erase(it);
  resource->on_close();
  return {};
}

}  // namespace velnor::shell::builtin
