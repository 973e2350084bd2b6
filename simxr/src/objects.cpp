/*
 * Keeps the process-wide table from 64-bit ids to the objects behind OpenXR handles, and tears
 * those objects down as trees linked by parent id. Registering an object assigns its id and
 * records its parent. Destruction runs depth first, so children are released while their parent is
 * still registered. The release steps depend on that order, because a swapchain looks its session
 * up again to reach the Vulkan device.
 */
#include "objects.h"

#include <algorithm>
#include <functional>

namespace simxr {

Runtime& runtime() {
  static Runtime r;
  return r;
}

uint64_t registerObject(std::shared_ptr<Object> object, uint64_t parent) {
  Runtime& r = runtime();
  // Ids only count up, so a destroyed object's id is not handed out again and a stale handle finds
  // nothing.
  const uint64_t id = r.nextHandle++;
  object->handle = id;
  object->parent = parent;
  r.objects.emplace(id, std::move(object));
  return id;
}

Instance* instanceOf(const Session& s) { return find<Instance>(s.instance); }

Session* sessionOf(uint64_t id) { return find<Session>(id); }

namespace {

void releaseSwapchain(Swapchain& sc) {
  Session* s = sessionOf(sc.session);
  if (!s) return;
  for (SwapchainImage& img : sc.images) {
    vkDestroyImage(s->binding.device, img.image, nullptr);
    vkFreeMemory(s->binding.device, img.memory, nullptr);
  }
  sc.images.clear();
}

void releaseSession(Session& s) {
  if (s.commandPool != VK_NULL_HANDLE) {
    // Vulkan forbids destroying a pool while its command buffers are still executing, hence the
    // wait.
    vkQueueWaitIdle(s.queue);
    vkDestroyCommandPool(s.binding.device, s.commandPool, nullptr);
    s.commandPool = VK_NULL_HANDLE;
  }
  if (s.trace) {
    std::fclose(s.trace);
    s.trace = nullptr;
  }
  if (Instance* inst = instanceOf(s)) {
    // Events still queued for this session would otherwise name a handle that no longer exists.
    std::erase_if(inst->events, [&](const QueuedEvent& e) { return e.session == s.handle; });
    if (inst->session == s.handle) inst->session = 0;
  }
}

void release(Object& o) {
  if (o.kind == ObjectKind::Swapchain) releaseSwapchain(static_cast<Swapchain&>(o));
  if (o.kind == ObjectKind::Session) releaseSession(static_cast<Session&>(o));
  if (o.kind == ObjectKind::Instance && runtime().newestInstance == o.handle) runtime().newestInstance = 0;
}

}  // namespace

void destroyObject(uint64_t id) {
  Runtime& r = runtime();
  // The ids are collected first because the recursive calls erase from the map, which would
  // invalidate an iterator standing on an erased entry.
  std::vector<uint64_t> children;
  for (const auto& [childId, object] : r.objects)
    if (object->parent == id) children.push_back(childId);
  for (uint64_t child : children) destroyObject(child);
  auto it = r.objects.find(id);
  if (it == r.objects.end()) return;
  // This reference makes the object outlive its map entry, so its destructor does not run inside
  // the erase.
  const std::shared_ptr<Object> keep = it->second;
  release(*keep);
  r.objects.erase(id);
}

}  // namespace simxr
