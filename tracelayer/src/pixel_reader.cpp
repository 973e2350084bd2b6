/*
 * Copies single pixels out of Vulkan images into one host-visible buffer that stays mapped, and
 * turns the bytes into colours. The buffer is divided evenly among the slots, and each slot has
 * its own command buffer and fence. After createPixelReader, freePixelSlot picks an index,
 * submitPixelCopies records and queues the copies, and collectPixels reads the bytes once the
 * fence has signalled. The slot's busy flag ties these together: a successful submission sets it
 * and collection clears it. Nothing here takes a lock, so calls on one reader must be ordered by
 * the caller.
 */
#include "pixel_reader.h"

#include <cstdint>

namespace {

constexpr VkDeviceSize kBytesPerPixel = 4;
// With two views a slot takes 8 bytes and the four slots 32. View 1 of slot 2 therefore starts at
// byte 2 * 8 + 4 = 20.
constexpr VkDeviceSize kSlotBytes = kBytesPerPixel * kPixelViews;
constexpr uint64_t kNoTimeout = UINT64_MAX;

// Bit i of typeBits says whether the buffer may live in memory type i, so 0b0110 leaves types 1
// and 2 to choose from. Coherent memory is a must because collectPixels reads the mapping without
// invalidating it first.
bool findHostMemory(VkPhysicalDevice physical, uint32_t typeBits, uint32_t& type) {
  VkPhysicalDeviceMemoryProperties properties;
  vkGetPhysicalDeviceMemoryProperties(physical, &properties);
  constexpr VkMemoryPropertyFlags kWanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  for (uint32_t i = 0; i < properties.memoryTypeCount; ++i)
    if ((typeBits & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & kWanted) == kWanted) {
      type = i;
      return true;
    }
  return false;
}

// On failure the handles made so far stay in the reader, where destroyPixelReader finds and frees
// them.
bool createBuffer(PixelReader& reader, VkPhysicalDevice physical) {
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = kSlotBytes * kPixelSlots;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(reader.device, &info, nullptr, &reader.buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements needs;
  vkGetBufferMemoryRequirements(reader.device, reader.buffer, &needs);
  VkMemoryAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  alloc.allocationSize = needs.size;
  void* mapped = nullptr;
  // The order matters: findHostMemory writes the memoryTypeIndex that the allocation reads, and
  // memory must be bound before the copies can use the buffer. The mapping lasts as long as the
  // memory.
  const bool ok = findHostMemory(physical, needs.memoryTypeBits, alloc.memoryTypeIndex) &&
                  vkAllocateMemory(reader.device, &alloc, nullptr, &reader.memory) == VK_SUCCESS &&
                  vkBindBufferMemory(reader.device, reader.buffer, reader.memory, 0) == VK_SUCCESS &&
                  vkMapMemory(reader.device, reader.memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS;
  reader.mapped = static_cast<const uint8_t*>(mapped);
  return ok;
}

// Fences start unsignalled, and the busy flag, not the fence, tells whether a slot has work
// queued. An early return leaves later fences null, which destroyPixelReader checks for.
bool createSlots(PixelReader& reader) {
  for (PixelSlot& slot : reader.slots) {
    VkCommandBufferAllocateInfo alloc{};
    alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    alloc.commandPool = reader.pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (vkAllocateCommandBuffers(reader.device, &alloc, &slot.commands) != VK_SUCCESS ||
        vkCreateFence(reader.device, &fence, nullptr, &slot.fence) != VK_SUCCESS)
      return false;
  }
  return true;
}

// The image goes to TRANSFER_SRC after everything the app did to it and
// comes back to COLOR_ATTACHMENT_OPTIMAL, the layout OpenXR promises the
// runtime for a released image.
void recordCopy(VkCommandBuffer commands, VkBuffer buffer, VkDeviceSize offset, const PixelSource& source) {
  VkImageMemoryBarrier toSource{};
  toSource.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  // Together with the ALL_COMMANDS source stage this covers any earlier write on the queue,
  // whichever stage made it.
  toSource.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  toSource.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  toSource.oldLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  toSource.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  // No ownership transfer is needed: the copy runs on the queue family that the session's binding
  // names.
  toSource.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toSource.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toSource.image = source.image;
  // Only mip 0 of this one array layer changes layout, so the views may lie in different layers of
  // one image.
  toSource.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, source.arrayLayer, 1};
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &toSource);
  VkBufferImageCopy copy{};
  copy.bufferOffset = offset;
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, source.arrayLayer, 1};
  // The position must lie inside the image; it is not checked here.
  copy.imageOffset = {source.x, source.y, 0};
  copy.imageExtent = {1, 1, 1};
  vkCmdCopyImageToBuffer(commands, source.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
  // Starting from toSource keeps the image, the layer range and the ignored queue families the
  // same; only accesses and layouts are replaced.
  VkImageMemoryBarrier back = toSource;
  back.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
  back.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                       VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;
  back.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  back.newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                       0, nullptr, 1, &back);
}

}  // namespace

// There is no return value: success shows as a non-null pool, which pixelReaderReady tests. The
// reader must not own anything yet, since the reset below would drop its handles without
// destroying them.
void createPixelReader(PixelReader& reader, const XrGraphicsBindingVulkanKHR& binding) {
  reader = {};
  reader.device = binding.device;
  vkGetDeviceQueue(binding.device, binding.queueFamilyIndex, binding.queueIndex, &reader.queue);
  VkCommandPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets submitPixelCopies reset one slot's command buffer while those of other slots are still
  // executing.
  info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  info.queueFamilyIndex = binding.queueFamilyIndex;
  VkCommandPool pool = VK_NULL_HANDLE;
  if (reader.queue == VK_NULL_HANDLE || vkCreateCommandPool(reader.device, &info, nullptr, &pool) != VK_SUCCESS) return;
  reader.pool = pool;
  // The pool is already stored here, so a later failure has to go through the full teardown to
  // make it null again.
  if (!createBuffer(reader, binding.physicalDevice) || !createSlots(reader)) destroyPixelReader(reader);
}

// A reader that was never set up, or was already destroyed, has a null device and is left alone.
void destroyPixelReader(PixelReader& reader) {
  if (reader.device == VK_NULL_HANDLE) return;
  for (PixelSlot& slot : reader.slots) {
    // A fence or command buffer must not be destroyed while the queue still uses it.
    if (slot.busy) vkWaitForFences(reader.device, 1, &slot.fence, VK_TRUE, kNoTimeout);
    if (slot.fence != VK_NULL_HANDLE) vkDestroyFence(reader.device, slot.fence, nullptr);
  }
  // Destroying the pool frees its command buffers.
  if (reader.pool != VK_NULL_HANDLE) vkDestroyCommandPool(reader.device, reader.pool, nullptr);
  if (reader.buffer != VK_NULL_HANDLE) vkDestroyBuffer(reader.device, reader.buffer, nullptr);
  // Freeing the memory also ends its mapping, so there is no separate unmap.
  if (reader.memory != VK_NULL_HANDLE) vkFreeMemory(reader.device, reader.memory, nullptr);
  reader = {};
}

bool pixelReaderReady(const PixelReader& reader) { return reader.pool != VK_NULL_HANDLE; }

// The slot is not reserved: asking twice without a submission in between gives the same index.
int freePixelSlot(const PixelReader& reader) {
  if (!pixelReaderReady(reader)) return -1;
  for (uint32_t i = 0; i < kPixelSlots; ++i)
    if (!reader.slots[i].busy) return static_cast<int>(i);
  return -1;
}

// slotIndex must be one that freePixelSlot returned, not its -1, and both arrays need kPixelViews
// elements, because sources is read even for views that are not wanted.
bool submitPixelCopies(PixelReader& reader, int slotIndex, const PixelSource* sources, const bool* wanted) {
  PixelSlot& slot = reader.slots[static_cast<uint32_t>(slotIndex)];
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vkResetCommandBuffer(slot.commands, 0) != VK_SUCCESS ||
      vkBeginCommandBuffer(slot.commands, &begin) != VK_SUCCESS)
    return false;
  const VkDeviceSize base = kSlotBytes * static_cast<VkDeviceSize>(slotIndex);
  for (uint32_t view = 0; view < kPixelViews; ++view) {
    // Kept in the slot because the sources are not passed to collectPixels. The bytes of an
    // unwanted view are left over from earlier use, so the flag must go with them.
    slot.wanted[view] = wanted[view];
    slot.swapRedBlue[view] = sources[view].swapRedBlue;
    if (wanted[view]) recordCopy(slot.commands, reader.buffer, base + kBytesPerPixel * view, sources[view]);
  }
  // The fence tells that the copy has finished but does not by itself make the written bytes
  // visible to host reads; this barrier does, for this slot's 8 bytes.
  VkBufferMemoryBarrier toHost{};
  toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = reader.buffer;
  toHost.offset = base;
  toHost.size = kSlotBytes;
  vkCmdPipelineBarrier(slot.commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                       &toHost, 0, nullptr);
  // vkQueueSubmit needs an unsignalled fence, and this one is still signalled from the slot's
  // previous use.
  if (vkEndCommandBuffer(slot.commands) != VK_SUCCESS || vkResetFences(reader.device, 1, &slot.fence) != VK_SUCCESS)
    return false;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &slot.commands;
  if (vkQueueSubmit(reader.queue, 1, &submit, slot.fence) != VK_SUCCESS) return false;
  // Set only once the queue has accepted the work, so no one waits on a fence that will not
  // signal.
  slot.busy = true;
  return true;
}

bool collectPixels(PixelReader& reader, int slotIndex, bool wait, std::array<Rgba, kPixelViews>& out) {
  out = {};
  PixelSlot& slot = reader.slots[static_cast<uint32_t>(slotIndex)];
  // An idle slot has nothing to wait for and counts as finished, with every colour absent.
  if (!slot.busy) return true;
  const VkResult status = wait ? vkWaitForFences(reader.device, 1, &slot.fence, VK_TRUE, kNoTimeout)
                               : vkGetFenceStatus(reader.device, slot.fence);
  // The slot stays busy, so the caller can ask again later.
  if (status == VK_NOT_READY || status == VK_TIMEOUT) return false;
  slot.busy = false;
  // A lost device leaves the cells empty.
  if (status != VK_SUCCESS) return true;
  const uint8_t* base = reader.mapped + kSlotBytes * static_cast<VkDeviceSize>(slotIndex);
  for (uint32_t view = 0; view < kPixelViews; ++view) {
    if (!slot.wanted[view]) continue;
    const uint8_t* p = base + kBytesPerPixel * view;
    // Bytes 10, 20, 30, 255 give r=10, g=20, b=30 for an RGBA image, and r=30, g=20, b=10 for a
    // BGRA one.
    out[view] = {true, slot.swapRedBlue[view] ? p[2] : p[0], p[1], slot.swapRedBlue[view] ? p[0] : p[2], p[3]};
  }
  return true;
}
