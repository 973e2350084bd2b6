// Shutdown of every Vulkan object: the XR side first, while the session
// still exists, then the renderer with its device and instance.
#include "render/teardown.h"

#include "core/memory_arena.h"
#include "render/desktop_swapchain.h"
#include "render/gpu_memory.h"
#include "render/image_targets.h"
#include "render/renderer.h"
#include "render/texture_store.h"
#include "xr/xr_context.h"

void XrContext::destroyXrVulkanObjects() {
  const VkDevice device = gMemoryArena.renderer->r_device;
  if (device == VK_NULL_HANDLE) return;
  // A slot's last submission may still run, and one whose fence could not
  // be made has nothing to wait on: an idle device covers every slot.
  vkDeviceWaitIdle(device);
  for (VkCommandPool pool : m_commandPools) vkDestroyCommandPool(device, pool, nullptr);
  for (VkFence fence : m_slotFences) vkDestroyFence(device, fence, nullptr);
  for (VkPipeline pipeline : m_pipelines) vkDestroyPipeline(device, pipeline, nullptr);
  vkDestroyPipelineLayout(device, m_pipelineLayout, nullptr);
  for (const VkPipelineShaderStageCreateInfo& stage : m_shaderStages) {
    vkDestroyShaderModule(device, stage.module, nullptr);
  }
  for (BufferRecord& buffer : m_geometryBuffers) destroyHostBuffer(device, buffer);
  for (uint32_t i = 0; i < m_swapchainImageCount; ++i) {
    vkDestroyImageView(device, m_swapchainImages[i].view, nullptr);
  }
  destroyImageTarget(device, m_depth);
}

void destroyRenderer() {
  Renderer& r = *gMemoryArena.renderer;
  const VkDevice device = r.r_device;
  if (device != VK_NULL_HANDLE) {
    vkDeviceWaitIdle(device);
    gMemoryArena.desktopTexture->destroyTextures();
    for (VkPipeline pipeline : r.r_pipelines) vkDestroyPipeline(device, pipeline, nullptr);
    // The pool goes with its layout: a failed layout leaves both in place.
    if (r.r_descriptorSetLayout != VK_NULL_HANDLE) {
      vkDestroyDescriptorSetLayout(device, r.r_descriptorSetLayout, nullptr);
      vkDestroyDescriptorPool(device, r.r_descriptorPool, nullptr);
    }
    for (BufferRecord& buffer : r.r_buffers) destroyHostBuffer(device, buffer);
    vkDestroyPipelineLayout(device, r.r_pipelineLayout, nullptr);
    for (const VkPipelineShaderStageCreateInfo& stage : r.r_shaderStages) {
      vkDestroyShaderModule(device, stage.module, nullptr);
    }
    for (VkCommandPool pool : r.r_commandPools) vkDestroyCommandPool(device, pool, nullptr);
    for (uint32_t i = 0; i < kDesktopFrameSlots; ++i) {
      vkDestroyFence(device, r.r_frameFences[i], nullptr);
      vkDestroySemaphore(device, r.r_imageAvailable[i], nullptr);
      vkDestroySemaphore(device, r.r_renderFinished[i], nullptr);
    }
    destroySwapchain();
  }
  if (r.r_instance != VK_NULL_HANDLE) vkDestroySurfaceKHR(r.r_instance, r.r_surface, nullptr);
  if (device != VK_NULL_HANDLE) vkDestroyDevice(device, nullptr);
  if (r.r_instance != VK_NULL_HANDLE) vkDestroyInstance(r.r_instance, nullptr);
}
