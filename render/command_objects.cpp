#include "render/command_objects.h"

#include "core/memory_arena.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"
#include "xr/xr_context.h"

namespace {

// No flags: the pools are reset as a whole, never per buffer.
void createPool(VkDevice device, uint32_t family, VkCommandPool& pool) {
  VkCommandPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  info.queueFamilyIndex = family;
  createdOrBox(vkCreateCommandPool(device, &info, nullptr, &pool), pool, "vkCreateCommandPool");
}

void allocatePrimary(VkDevice device, VkCommandPool pool, VkCommandBuffer& buffer) {
  if (pool == VK_NULL_HANDLE) return;
  VkCommandBufferAllocateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  info.commandPool = pool;
  info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  info.commandBufferCount = 1;
  createdOrBox(vkAllocateCommandBuffers(device, &info, &buffer), buffer, "vkAllocateCommandBuffers");
}

void createSemaphore(VkDevice device, VkSemaphore& semaphore) {
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  createdOrBox(vkCreateSemaphore(device, &info, nullptr, &semaphore), semaphore, "vkCreateSemaphore");
}

}  // namespace

void createSyncObjects() {
  Renderer& r = *gMemoryArena.renderer;
  for (uint32_t i = 0; i < kDesktopFrameSlots; ++i) {
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    createdOrBox(vkCreateFence(r.r_device, &fence, nullptr, &r.r_frameFences[i]), r.r_frameFences[i], "vkCreateFence");
    createSemaphore(r.r_device, r.r_imageAvailable[i]);
    createSemaphore(r.r_device, r.r_renderFinished[i]);
  }
  for (uint32_t i = 0; i < kDesktopFrameSlots; ++i) createPool(r.r_device, r.r_queueFamily, r.r_commandPools[i]);
  for (uint32_t i = 0; i < kDesktopFrameSlots; ++i) {
    allocatePrimary(r.r_device, r.r_commandPools[i], r.r_commandBuffers[i]);
  }
}

void XrContext::createXrCommandObjects() {
  const Renderer& r = *gMemoryArena.renderer;
  if (r.r_device == VK_NULL_HANDLE) return;
  // One slot per swapchain image the runtime handed out.
  for (uint32_t i = 0; i < m_swapchainImageCount; ++i) createPool(r.r_device, r.r_queueFamily, m_commandPools[i]);
  for (uint32_t i = 0; i < m_swapchainImageCount; ++i) {
    allocatePrimary(r.r_device, m_commandPools[i], m_commandBuffers[i]);
  }
  // A runtime gives an image back once it has composed it, but a frame it
  // never composes (its end failed, or it had no layer) leaves the slot's
  // last submission running when the image comes round again.
  for (uint32_t i = 0; i < m_swapchainImageCount; ++i) {
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    createdOrBox(vkCreateFence(r.r_device, &fence, nullptr, &m_slotFences[i]), m_slotFences[i], "vkCreateFence");
  }
}
