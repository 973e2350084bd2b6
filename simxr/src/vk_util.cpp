/*
 * Wraps the Vulkan work done with the session's device, queue and command pool, and sorts formats
 * by how they can be used. The swapchain code picks image memory with findMemoryType and runs its
 * layout changes through submitAndWait, which blocks the caller until the queue has finished. The
 * format tests decide which layout, aspects and channel order apply.
 */
#include "vk_util.h"

namespace simxr {

// Returns the first type that typeBits allows and that has all the wanted properties. With
// typeBits 6 (binary 110), only types 1 and 2 are considered.
std::optional<uint32_t> findMemoryType(VkPhysicalDevice physicalDevice, uint32_t typeBits,
                                       VkMemoryPropertyFlags wanted) {
  VkPhysicalDeviceMemoryProperties props;
  vkGetPhysicalDeviceMemoryProperties(physicalDevice, &props);
  for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
    if ((typeBits & (1u << i)) && (props.memoryTypes[i].propertyFlags & wanted) == wanted) return i;
  return std::nullopt;
}

bool submitAndWait(Session& s, const std::function<void(VkCommandBuffer)>& record) {
  const VkDevice device = s.binding.device;
  VkCommandBufferAllocateInfo alloc{};
  alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  alloc.commandPool = s.commandPool;
  alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  alloc.commandBufferCount = 1;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  if (vkAllocateCommandBuffers(device, &alloc, &cmd) != VK_SUCCESS) return false;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  bool ok = vkBeginCommandBuffer(cmd, &begin) == VK_SUCCESS;
  if (ok) {
    record(cmd);
    ok = vkEndCommandBuffer(cmd) == VK_SUCCESS;
  }
  VkFence fence = VK_NULL_HANDLE;
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  // A failed recording skips both fence and submission, but still reaches the clean-up below.
  ok = ok && vkCreateFence(device, &fenceInfo, nullptr, &fence) == VK_SUCCESS;
  if (ok) {
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    ok = vkQueueSubmit(s.queue, 1, &submit, fence) == VK_SUCCESS &&
         vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
  }
  if (fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, nullptr);
  // The pool gets its buffer back on success and failure alike.
  vkFreeCommandBuffers(device, s.commandPool, 1, &cmd);
  return ok;
}

bool isDepthFormat(VkFormat format) {
  switch (format) {
    case VK_FORMAT_D16_UNORM:
    case VK_FORMAT_D32_SFLOAT:
    case VK_FORMAT_D24_UNORM_S8_UINT:
    case VK_FORMAT_D32_SFLOAT_S8_UINT:
    case VK_FORMAT_D16_UNORM_S8_UINT:
    case VK_FORMAT_X8_D24_UNORM_PACK32:
      return true;
    default:
      return false;
  }
}

bool hasStencil(VkFormat format) {
  return format == VK_FORMAT_D24_UNORM_S8_UINT || format == VK_FORMAT_D32_SFLOAT_S8_UINT ||
         format == VK_FORMAT_D16_UNORM_S8_UINT;
}

// swapRedBlue is written on every call, also when the format turns out not to be readable.
bool readableColourFormat(VkFormat format, bool& swapRedBlue) {
  swapRedBlue = format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
  return swapRedBlue || format == VK_FORMAT_R8G8B8A8_SRGB || format == VK_FORMAT_R8G8B8A8_UNORM;
}

}  // namespace simxr
