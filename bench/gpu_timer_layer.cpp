// A Vulkan layer of the benchmark alone: it times on the GPU every
// vkQueueSubmit / vkQueueSubmit2 that carries command buffers to a queue of
// a graphics family, by a timestamp written before the submit's first
// command buffer (after its semaphore waits) and one written after its last
// (before its signals), so any app is measured alike without changing it.
//
// Each device gets its own query pool and, per queue family, a ring of
// pre-recorded command buffers (one pair of queries per ring slot). Results
// are read back a few submits later without waiting; a slot still in flight
// when its turn comes again leaves that submit untimed. Every timed submit
// becomes a line "submit_ns,gpu_ns,begin_ticks,end_ticks" appended to the
// file QUOBBIN_BENCH_GPU_TIMES names (submit_ns: CLOCK_MONOTONIC at the
// call, so the bench can put it in its frame); without that variable the
// layer only passes calls on.
//
// Built from the loader's layer interface (vk_layer.h): the loader calls
// vkNegotiateLoaderLayerInterfaceVersion, and vkCreateInstance /
// vkCreateDevice find the next layer's entry points in the link info of
// their create info's chain.
#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// extern "C" keeps the name unmangled and default visibility keeps it in the dynamic symbol table
// even in a build that hides symbols, so the loader can look it up by name. The hooks need
// neither, as they are handed out as function pointers.
#define LAYER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The ring is shared by all families of a device: 64 slots mean 128 queries in the device's pool
// and 128 command buffers for each family that gets used. Slot s owns queries 2s and 2s + 1,
// whichever family submits it.
constexpr uint32_t kSlots = 64;
// A slot is read back once this many later submits have been made.
constexpr uint32_t kReadLag = 4;

// Every dispatchable handle starts with the loader's dispatch table pointer;
// the handles of one instance (or one device) share it.
void* key(const void* handle) { return *static_cast<void* const*>(handle); }

// What the layer keeps of an instance: the way to the next layer and the few calls it makes there
// itself. CreateInstance fills it and DestroyInstance deletes it. CreateDevice needs it to reach
// the next vkCreateDevice and to ask about the physical device.
struct Instance {
  VkInstance handle = VK_NULL_HANDLE;
  PFN_vkGetInstanceProcAddr next = nullptr;
  PFN_vkDestroyInstance destroy = nullptr;
  PFN_vkGetPhysicalDeviceProperties properties = nullptr;
  PFN_vkGetPhysicalDeviceQueueFamilyProperties families = nullptr;
};

// One entry per queue family of the physical device, at the family's own Vulkan index. The flag
// and mask are set in CreateDevice, while the pool and buffers wait for the first timed submit to
// the family.
struct Family {
  bool timed = false;  // graphics, with timestamps
  uint64_t mask = 0;   // of timestampValidBits
  VkCommandPool pool = VK_NULL_HANDLE;
  std::vector<VkCommandBuffer> begin, end;  // by slot; empty until first used
};

// The next layer's entry points plus all timing state of one device. The pointers, period, query
// pool and file are set before the device is registered. The queue map, pending list, busy flags,
// slot and sequence counters and the families' buffers change later, under lock.
struct Device {
  VkDevice handle = VK_NULL_HANDLE;
  PFN_vkGetDeviceProcAddr next = nullptr;
  PFN_vkSetDeviceLoaderData setLoaderData = nullptr;
  PFN_vkDestroyDevice destroy = nullptr;
  PFN_vkGetDeviceQueue getQueue = nullptr;
  PFN_vkGetDeviceQueue2 getQueue2 = nullptr;
  PFN_vkQueueSubmit submit = nullptr;
  PFN_vkQueueSubmit2 submit2 = nullptr;
  PFN_vkQueueSubmit2 submit2Khr = nullptr;
  PFN_vkCreateQueryPool createQueryPool = nullptr;
  PFN_vkDestroyQueryPool destroyQueryPool = nullptr;
  PFN_vkGetQueryPoolResults queryResults = nullptr;
  PFN_vkCreateCommandPool createCommandPool = nullptr;
  PFN_vkDestroyCommandPool destroyCommandPool = nullptr;
  PFN_vkAllocateCommandBuffers allocate = nullptr;
  PFN_vkBeginCommandBuffer beginBuffer = nullptr;
  PFN_vkEndCommandBuffer endBuffer = nullptr;
  PFN_vkCmdResetQueryPool cmdReset = nullptr;
  PFN_vkCmdWriteTimestamp cmdTimestamp = nullptr;

  double period = 1.0;  // ns per tick
  VkQueryPool queries = VK_NULL_HANDLE;
  std::vector<Family> families;
  // Filled by the two queue getters, because a submit gets only a queue handle and has to find its
  // family from it. A queue missing here is submitted untimed.
  std::unordered_map<VkQueue, uint32_t> queueFamily;
  struct Pending {
    uint32_t slot;
    uint32_t family;
    uint64_t submitNs;
    uint64_t sequence;
  };
  // Submits whose results have not been read, in rising order of sequence. harvest relies on that
  // order to stop at the first entry that is too young, so new entries must go to the back.
  std::deque<Pending> pending;
  // True from a successful submit until harvest has written that slot's line. It covers all
  // families, since they share the slot's two queries.
  std::vector<bool> busy = std::vector<bool>(kSlots, false);
  uint32_t nextSlot = 0;
  // Counts timed submits alone, so untimed ones do not age the pending entries.
  uint64_t sequence = 0;
  int out = -1;
  std::mutex lock;
};

// Guards the two maps, not the objects they point to. It is held just for a lookup, insertion or
// removal, never during a call down the chain and never together with a Device's lock, so the two
// locks need no order between them.
std::mutex gLock;
std::unordered_map<void*, Instance*> gInstances;
std::unordered_map<void*, Device*> gDevices;

Instance* instanceOf(const void* handle) {
  std::lock_guard<std::mutex> g(gLock);
  auto it = gInstances.find(key(handle));
  return it == gInstances.end() ? nullptr : it->second;
}

// Works for a VkDevice and for its queues alike, since they share the dispatch pointer that is the
// map's key. The pointer it returns outlives the lock and stays valid until DestroyDevice deletes
// the object.
Device* deviceOf(const void* handle) {
  std::lock_guard<std::mutex> g(gLock);
  auto it = gDevices.find(key(handle));
  return it == gDevices.end() ? nullptr : it->second;
}

uint64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

template <typename T>
const T* findLayerInfo(const void* chain, VkStructureType type, VkLayerFunction function) {
  // The loader may chain several structures with the same sType, told apart by their function
  // field. That field is read only once sType matches, because other structures in the chain have
  // something else at that place.
  for (auto* s = static_cast<const VkBaseInStructure*>(chain); s; s = s->pNext) {
    if (s->sType == type && reinterpret_cast<const T*>(s)->function == function) return reinterpret_cast<const T*>(s);
  }
  return nullptr;
}

// Records the slots' command buffers of a family the first time it is used.
bool prepareFamily(Device& d, uint32_t index) {
  Family& f = d.families[index];
  // The vectors are filled at the very end, after every buffer has been recorded, so a non-empty
  // begin means the whole family is ready.
  if (!f.begin.empty()) return true;
  VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO, nullptr, 0, index};
  if (d.createCommandPool(d.handle, &poolInfo, nullptr, &f.pool) != VK_SUCCESS) return false;
  std::vector<VkCommandBuffer> buffers(2 * kSlots);
  VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO, nullptr, f.pool,
                                    VK_COMMAND_BUFFER_LEVEL_PRIMARY, 2 * kSlots};
  if (d.allocate(d.handle, &alloc, buffers.data()) != VK_SUCCESS) return false;
  for (uint32_t i = 0; i < 2 * kSlots; ++i) {
    // These buffers are allocated through the next layer, not through the loader, so the loader
    // has not put its dispatch pointer into them. Its callback must do so before they are used as
    // dispatchable handles.
    if (d.setLoaderData(d.handle, buffers[i]) != VK_SUCCESS) return false;
    // Flags of 0 leave out one-time submit, so a recording can be submitted again each time the
    // ring comes round.
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO, nullptr, 0, nullptr};
    if (d.beginBuffer(buffers[i], &begin) != VK_SUCCESS) return false;
    const uint32_t slot = i / 2;
    if (i % 2 == 0) {
      // The reset is part of the begin buffer because a query has to be reset before it is written
      // again. It covers both queries of the slot, so the end buffer only writes. Slot 3, for
      // example, has buffers 6 and 7 and resets queries 6 and 7.
      d.cmdReset(buffers[i], d.queries, 2 * slot, 2);
      d.cmdTimestamp(buffers[i], VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, d.queries, 2 * slot);
    } else {
      d.cmdTimestamp(buffers[i], VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, d.queries, 2 * slot + 1);
    }
    if (d.endBuffer(buffers[i]) != VK_SUCCESS) return false;
  }
  for (uint32_t slot = 0; slot < kSlots; ++slot) {
    f.begin.push_back(buffers[2 * slot]);
    f.end.push_back(buffers[2 * slot + 1]);
  }
  return true;
}

// Reads back, without waiting, the slots old enough, and writes their lines.
void harvest(Device& d, bool all) {
  std::string lines;
  for (auto it = d.pending.begin(); it != d.pending.end();) {
    // With a lag of 4, the entry of sequence 0 is passed over while d.sequence is 1 to 3 and first
    // polled at 4, when the fifth timed submit asks for a slot. Later entries are younger still,
    // so the loop can end here.
    if (!all && it->sequence + kReadLag > d.sequence) break;
    // Each query returns its value followed by an availability word, so the layout is begin, begin
    // available, end, end available.
    uint64_t results[4] = {};
    const VkResult r = d.queryResults(d.handle, d.queries, 2 * it->slot, 2, sizeof(results), results,
                                      2 * sizeof(uint64_t), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    // An entry that is not ready keeps its slot and its place in the list and is tried again at
    // the next harvest. The loop goes on to later entries, so lines can come out in another order
    // than the submits.
    if (r != VK_SUCCESS || results[1] == 0 || results[3] == 0) {
      ++it;
      continue;
    }
    const uint64_t mask = d.families[it->family].mask;
    // Subtracting first and masking after gives the right length even when the counter wraps once
    // in between. With 36 valid bits, a begin of 2^36 - 10 and an end of 5 give 15 ticks.
    const uint64_t ticks = (results[2] - results[0]) & mask;
    char line[128];
    std::snprintf(line, sizeof(line), "%llu,%.0f,%llu,%llu\n", static_cast<unsigned long long>(it->submitNs),
                  static_cast<double>(ticks) * d.period, static_cast<unsigned long long>(results[0] & mask),
                  static_cast<unsigned long long>(results[2] & mask));
    lines += line;
    d.busy[it->slot] = false;
    it = d.pending.erase(it);
  }
  if (!lines.empty() && d.out >= 0) {
    const ssize_t written = write(d.out, lines.data(), lines.size());
    (void)written;
  }
}

// The slot for a submit to QUEUE, or false when it goes untimed.
bool takeSlot(Device& d, VkQueue queue, uint32_t* slot, uint32_t* family) {
  // Without an open file or a query pool nothing is timed, which is also how the layer stays
  // passive when the environment variable is unset.
  if (d.out < 0 || d.queries == VK_NULL_HANDLE) return false;
  auto it = d.queueFamily.find(queue);
  if (it == d.queueFamily.end() || !d.families[it->second].timed) return false;
  // Harvesting before the busy test can free the very slot that is wanted next.
  harvest(d, false);
  // A busy slot is not skipped: nextSlot stays where it is, and submits go untimed until that slot
  // has been read. The families' buffers are prepared only once the slot is known to be free.
  if (d.busy[d.nextSlot] || !prepareFamily(d, it->second)) return false;
  *slot = d.nextSlot;
  *family = it->second;
  d.nextSlot = (d.nextSlot + 1) % kSlots;
  return true;
}

// Called with the device's lock held, and only after the submit succeeded. After a failed one the
// slot stays free, though nextSlot has moved past it, and it is used on the next lap.
void noteSubmitted(Device& d, uint32_t slot, uint32_t family, uint64_t submitNs) {
  d.busy[slot] = true;
  d.pending.push_back({slot, family, submitNs, d.sequence});
  ++d.sequence;
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits, VkFence fence) {
  Device* d = deviceOf(queue);
  // Held through the call to the next layer, so choosing the slot, submitting and noting it are
  // one step for other threads that submit on this device.
  std::lock_guard<std::mutex> g(d->lock);
  // The first and last batches with command buffers; first == count means there is none. Buffer
  // counts of 0, 2, 0, 1 give first = 1 and last = 3, and the semaphore-only batches are left as
  // they are.
  uint32_t first = count, last = count;
  for (uint32_t i = 0; i < count; ++i) {
    // A device group structure carries one device mask per command buffer of its batch. Adding
    // buffers would break that match, so the whole call is passed on unchanged.
    for (auto* s = static_cast<const VkBaseInStructure*>(submits[i].pNext); s; s = s->pNext)
      if (s->sType == VK_STRUCTURE_TYPE_DEVICE_GROUP_SUBMIT_INFO) return d->submit(queue, count, submits, fence);
    if (submits[i].commandBufferCount == 0) continue;
    if (first == count) first = i;
    last = i;
  }
  uint32_t slot = 0, family = 0;
  // Taken before takeSlot, so that reading back old results or recording a family's buffers falls
  // after the stamp and does not delay it.
  const uint64_t now = monotonicNs();
  if (first == count || !takeSlot(*d, queue, &slot, &family)) return d->submit(queue, count, submits, fence);
  // The app's array is const, so the batches are changed in a copy. The copy is shallow:
  // semaphores and pNext chains are still the app's, and only the command buffer lists of the
  // first and last batch are replaced.
  std::vector<VkSubmitInfo> copy(submits, submits + count);
  const Family& f = d->families[family];
  std::vector<VkCommandBuffer> head{f.begin[slot]}, tail;
  head.insert(head.end(), submits[first].pCommandBuffers, submits[first].pCommandBuffers + submits[first].commandBufferCount);
  // When one batch is both first and last, its list gets both timestamp buffers. Otherwise the
  // begin buffer leads the first batch and the end buffer closes the last. Both vectors must live
  // until the submit returns, as the copy points into them.
  if (first == last) {
    head.push_back(f.end[slot]);
  } else {
    tail.assign(submits[last].pCommandBuffers, submits[last].pCommandBuffers + submits[last].commandBufferCount);
    tail.push_back(f.end[slot]);
    copy[last].commandBufferCount = static_cast<uint32_t>(tail.size());
    copy[last].pCommandBuffers = tail.data();
  }
  copy[first].commandBufferCount = static_cast<uint32_t>(head.size());
  copy[first].pCommandBuffers = head.data();
  const VkResult r = d->submit(queue, count, copy.data(), fence);
  if (r == VK_SUCCESS) noteSubmitted(*d, slot, family, now);
  return r;
}

// Shared by the core and the KHR entry point, which differ only in the function to call next. It
// follows the same steps as QueueSubmit, on the structures of synchronization2.
VkResult submit2(PFN_vkQueueSubmit2 next, VkQueue queue, uint32_t count, const VkSubmitInfo2* submits, VkFence fence) {
  Device* d = deviceOf(queue);
  std::lock_guard<std::mutex> g(d->lock);
  uint32_t first = count, last = count;
  for (uint32_t i = 0; i < count; ++i) {
    if (submits[i].commandBufferInfoCount == 0) continue;
    if (first == count) first = i;
    last = i;
  }
  uint32_t slot = 0, family = 0;
  const uint64_t now = monotonicNs();
  if (first == count || !takeSlot(*d, queue, &slot, &family)) return next(queue, count, submits, fence);
  std::vector<VkSubmitInfo2> copy(submits, submits + count);
  const Family& f = d->families[family];
  // A device mask of 0 means all devices of the group. As the mask sits in each buffer's own
  // structure, device groups need no special case here.
  auto info = [](VkCommandBuffer b) {
    return VkCommandBufferSubmitInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_SUBMIT_INFO, nullptr, b, 0};
  };
  std::vector<VkCommandBufferSubmitInfo> head{info(f.begin[slot])}, tail;
  head.insert(head.end(), submits[first].pCommandBufferInfos,
              submits[first].pCommandBufferInfos + submits[first].commandBufferInfoCount);
  if (first == last) {
    head.push_back(info(f.end[slot]));
  } else {
    tail.assign(submits[last].pCommandBufferInfos, submits[last].pCommandBufferInfos + submits[last].commandBufferInfoCount);
    tail.push_back(info(f.end[slot]));
    copy[last].commandBufferInfoCount = static_cast<uint32_t>(tail.size());
    copy[last].pCommandBufferInfos = tail.data();
  }
  copy[first].commandBufferInfoCount = static_cast<uint32_t>(head.size());
  copy[first].pCommandBufferInfos = head.data();
  const VkResult r = next(queue, count, copy.data(), fence);
  if (r == VK_SUCCESS) noteSubmitted(*d, slot, family, now);
  return r;
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit2(VkQueue queue, uint32_t count, const VkSubmitInfo2* submits, VkFence fence) {
  return submit2(deviceOf(queue)->submit2, queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit2KHR(VkQueue queue, uint32_t count, const VkSubmitInfo2* submits,
                                               VkFence fence) {
  return submit2(deviceOf(queue)->submit2Khr, queue, count, submits, fence);
}

VKAPI_ATTR void VKAPI_CALL GetDeviceQueue(VkDevice device, uint32_t family, uint32_t index, VkQueue* queue) {
  Device* d = deviceOf(device);
  d->getQueue(device, family, index, queue);
  // The lock is taken after the call down the chain and covers just the map, which submits on
  // other threads may be reading. Asking for the same queue again stores the same family once
  // more.
  std::lock_guard<std::mutex> g(d->lock);
  if (*queue != VK_NULL_HANDLE) d->queueFamily[*queue] = family;
}

VKAPI_ATTR void VKAPI_CALL GetDeviceQueue2(VkDevice device, const VkDeviceQueueInfo2* info, VkQueue* queue) {
  Device* d = deviceOf(device);
  d->getQueue2(device, info, queue);
  std::lock_guard<std::mutex> g(d->lock);
  if (*queue != VK_NULL_HANDLE) d->queueFamily[*queue] = info->queueFamilyIndex;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* info, const VkAllocationCallbacks* allocator,
                                              VkInstance* instance) {
  auto* link = const_cast<VkLayerInstanceCreateInfo*>(findLayerInfo<VkLayerInstanceCreateInfo>(
      info->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO, VK_LAYER_LINK_INFO));
  if (!link || !link->u.pLayerInfo) return VK_ERROR_INITIALIZATION_FAILED;
  const PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  // The link must be advanced before calling on, because the next layer searches the same chain
  // and has to find its own entry there instead of this layer's.
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  auto create = reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
  if (!create) return VK_ERROR_INITIALIZATION_FAILED;
  const VkResult r = create(info, allocator, instance);
  if (r != VK_SUCCESS) return r;
  auto* in = new Instance;
  in->handle = *instance;
  in->next = next;
  in->destroy = reinterpret_cast<PFN_vkDestroyInstance>(next(*instance, "vkDestroyInstance"));
  in->properties = reinterpret_cast<PFN_vkGetPhysicalDeviceProperties>(next(*instance, "vkGetPhysicalDeviceProperties"));
  in->families = reinterpret_cast<PFN_vkGetPhysicalDeviceQueueFamilyProperties>(
      next(*instance, "vkGetPhysicalDeviceQueueFamilyProperties"));
  std::lock_guard<std::mutex> g(gLock);
  // The key can be read only now, since the dispatch pointer exists once the instance has been
  // created. A failed creation returns earlier and registers nothing.
  gInstances[key(*instance)] = in;
  return r;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator) {
  Instance* in = instanceOf(instance);
  if (!in) return;
  void* const k = key(instance);  // the handle is gone once destroyed
  in->destroy(instance, allocator);
  std::lock_guard<std::mutex> g(gLock);
  gInstances.erase(k);
  delete in;
}

template <typename F>
void load(Device& d, F* slot, const char* name) {
  *slot = reinterpret_cast<F>(d.next(d.handle, name));
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physical, const VkDeviceCreateInfo* info,
                                            const VkAllocationCallbacks* allocator, VkDevice* device) {
  // A physical device shares its instance's dispatch pointer, so the lookup made for instances
  // finds the owner.
  Instance* in = instanceOf(physical);
  auto* link = const_cast<VkLayerDeviceCreateInfo*>(findLayerInfo<VkLayerDeviceCreateInfo>(
      info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO, VK_LAYER_LINK_INFO));
  // A second structure with the same sType as the link info carries the loader's callback. It is
  // required, as prepareFamily cannot make usable command buffers without it.
  const VkLayerDeviceCreateInfo* loaderData = findLayerInfo<VkLayerDeviceCreateInfo>(
      info->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO, VK_LOADER_DATA_CALLBACK);
  if (!in || !link || !link->u.pLayerInfo || !loaderData) return VK_ERROR_INITIALIZATION_FAILED;
  const PFN_vkGetInstanceProcAddr nextInstance = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  const PFN_vkGetDeviceProcAddr nextDevice = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  auto create = reinterpret_cast<PFN_vkCreateDevice>(nextInstance(in->handle, "vkCreateDevice"));
  if (!create) return VK_ERROR_INITIALIZATION_FAILED;
  const VkResult r = create(physical, info, allocator, device);
  if (r != VK_SUCCESS) return r;

  auto* d = new Device;
  d->handle = *device;
  d->next = nextDevice;
  d->setLoaderData = loaderData->u.pfnSetDeviceLoaderData;
  load(*d, &d->destroy, "vkDestroyDevice");
  load(*d, &d->getQueue, "vkGetDeviceQueue");
  load(*d, &d->getQueue2, "vkGetDeviceQueue2");
  load(*d, &d->submit, "vkQueueSubmit");
  // Either of the two may come back null, when the device lacks the version or the extension.
  // GetDeviceProcAddr offers the matching hook only where the pointer is set.
  load(*d, &d->submit2, "vkQueueSubmit2");
  load(*d, &d->submit2Khr, "vkQueueSubmit2KHR");
  load(*d, &d->createQueryPool, "vkCreateQueryPool");
  load(*d, &d->destroyQueryPool, "vkDestroyQueryPool");
  load(*d, &d->queryResults, "vkGetQueryPoolResults");
  load(*d, &d->createCommandPool, "vkCreateCommandPool");
  load(*d, &d->destroyCommandPool, "vkDestroyCommandPool");
  load(*d, &d->allocate, "vkAllocateCommandBuffers");
  load(*d, &d->beginBuffer, "vkBeginCommandBuffer");
  load(*d, &d->endBuffer, "vkEndCommandBuffer");
  load(*d, &d->cmdReset, "vkCmdResetQueryPool");
  load(*d, &d->cmdTimestamp, "vkCmdWriteTimestamp");

  VkPhysicalDeviceProperties props{};
  in->properties(physical, &props);
  d->period = static_cast<double>(props.limits.timestampPeriod);
  uint32_t familyCount = 0;
  in->families(physical, &familyCount, nullptr);
  std::vector<VkQueueFamilyProperties> families(familyCount);
  in->families(physical, &familyCount, families.data());
  d->families.resize(familyCount);
  for (uint32_t i = 0; i < familyCount; ++i) {
    const uint32_t bits = families[i].timestampValidBits;
    d->families[i].timed = (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) && bits > 0;
    // Shifting a 64-bit value by 64 is undefined, so a full-width counter gets its mask directly.
    // 36 bits give 2^36 - 1; 0 bits give an empty mask, and that family is never timed.
    d->families[i].mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
  }
  const char* path = std::getenv("QUOBBIN_BENCH_GPU_TIMES");
  if (path && *path) {
    VkQueryPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO, nullptr, 0, VK_QUERY_TYPE_TIMESTAMP,
                                   2 * kSlots, 0};
    // A failed pool or an unopened file does not fail the device: takeSlot sees either one and
    // lets every submit through untimed.
    if (d->createQueryPool(*device, &poolInfo, nullptr, &d->queries) != VK_SUCCESS) d->queries = VK_NULL_HANDLE;
    d->out = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (d->out < 0) std::fprintf(stderr, "gpu timer layer: cannot open %s\n", path);
  }
  // Registered last, so a lookup from another thread cannot find a half-filled Device.
  std::lock_guard<std::mutex> g(gLock);
  gDevices[key(*device)] = d;
  return r;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
  Device* d = deviceOf(device);
  if (!d) return;
  {
    // The scope ends before the object is deleted, because the guard would otherwise unlock a
    // mutex that no longer exists. Pools are destroyed here since they must go before their
    // device; the command buffers go with their pools.
    std::lock_guard<std::mutex> g(d->lock);
    // This ignores the read lag but still does not wait: an entry without results at this point
    // gets no line.
    harvest(*d, true);  // an app idles its device before destroying it
    for (Family& f : d->families)
      if (f.pool != VK_NULL_HANDLE) d->destroyCommandPool(device, f.pool, nullptr);
    if (d->queries != VK_NULL_HANDLE) d->destroyQueryPool(device, d->queries, nullptr);
    if (d->out >= 0) close(d->out);
  }
  void* const k = key(device);  // the handle is gone once destroyed
  d->destroy(device, allocator);
  std::lock_guard<std::mutex> g(gLock);
  gDevices.erase(k);
  delete d;
}

// Returns the layer's replacement for a device function, or null when the call should go straight
// to the next layer.
PFN_vkVoidFunction deviceHook(const char* name, bool haveSubmit2, bool haveSubmit2Khr) {
  struct Hook {
    const char* name;
    PFN_vkVoidFunction function;
  };
  static const Hook hooks[] = {
      {"vkDestroyDevice", reinterpret_cast<PFN_vkVoidFunction>(DestroyDevice)},
      {"vkGetDeviceQueue", reinterpret_cast<PFN_vkVoidFunction>(GetDeviceQueue)},
      {"vkGetDeviceQueue2", reinterpret_cast<PFN_vkVoidFunction>(GetDeviceQueue2)},
      {"vkQueueSubmit", reinterpret_cast<PFN_vkVoidFunction>(QueueSubmit)},
  };
  for (const Hook& h : hooks)
    if (std::strcmp(name, h.name) == 0) return h.function;
  // A hook is offered only if the next layer has the function. Otherwise an app that tests the
  // pointer for null would believe the call exists and end up in a null pointer.
  if (haveSubmit2 && std::strcmp(name, "vkQueueSubmit2") == 0) return reinterpret_cast<PFN_vkVoidFunction>(QueueSubmit2);
  if (haveSubmit2Khr && std::strcmp(name, "vkQueueSubmit2KHR") == 0)
    return reinterpret_cast<PFN_vkVoidFunction>(QueueSubmit2KHR);
  return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name) {
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) return reinterpret_cast<PFN_vkVoidFunction>(GetDeviceProcAddr);
  // The two flags passed to deviceHook come from the device's own table, so the answer for the
  // same name can differ between devices.
  Device* d = device ? deviceOf(device) : nullptr;
  if (!d) return nullptr;
  if (PFN_vkVoidFunction hook = deviceHook(name, d->submit2 != nullptr, d->submit2Khr != nullptr)) return hook;
  return d->next(device, name);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance, const char* name) {
  // These names are answered before the instance is looked at, since vkCreateInstance is asked for
  // with a null instance. Any other name needs a registered instance and is passed to the next
  // layer.
  if (std::strcmp(name, "vkGetInstanceProcAddr") == 0) return reinterpret_cast<PFN_vkVoidFunction>(GetInstanceProcAddr);
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) return reinterpret_cast<PFN_vkVoidFunction>(GetDeviceProcAddr);
  if (std::strcmp(name, "vkCreateInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(CreateInstance);
  if (std::strcmp(name, "vkDestroyInstance") == 0) return reinterpret_cast<PFN_vkVoidFunction>(DestroyInstance);
  if (std::strcmp(name, "vkCreateDevice") == 0) return reinterpret_cast<PFN_vkVoidFunction>(CreateDevice);
  Instance* in = instance ? instanceOf(instance) : nullptr;
  if (!in) return nullptr;
  return in->next(instance, name);
}

}  // namespace

// Only the negotiation is exported: the process has the loader's own
// vkGetInstanceProcAddr, which a symbol of that name here would be bound to.
LAYER_EXPORT VKAPI_ATTR VkResult VKAPI_CALL vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* v) {
  if (!v || v->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT) return VK_ERROR_INITIALIZATION_FAILED;
  // Handing over the entry points through this structure belongs to interface version 2, so an
  // older loader is refused. Writing 2 back settles on that version even if the loader offers a
  // higher one.
  if (v->loaderLayerInterfaceVersion < 2) return VK_ERROR_INITIALIZATION_FAILED;
  v->loaderLayerInterfaceVersion = 2;
  v->pfnGetInstanceProcAddr = GetInstanceProcAddr;
  v->pfnGetDeviceProcAddr = GetDeviceProcAddr;
  // Null, as the layer adds no physical device functions of its own.
  v->pfnGetPhysicalDeviceProcAddr = nullptr;
  return VK_SUCCESS;
}
