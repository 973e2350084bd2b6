// The device the renderer asks for, the GPU count it accepts and the order of
// its teardown, on this machine's driver: the call log (vulkan_call_log.h)
// notes the calls on their way to the loader.
#include "core/memory_arena.h"
#include "render/renderer.h"
#include "render/texture_store.h"
#include "tests/render/live_renderer.h"
#include "tests/render/vulkan_call_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// destroyRenderer's order for the records as they are now.
std::vector<VulkanCall> rendererTeardownOrder(const Renderer& r, const TextureStore& t) {
  CallOrder o;
  o.add("vkDeviceWaitIdle", r.r_device);
  if (t.stagingSize != 0) {
    o.add("vkDestroyBuffer", t.stagingBuffer);
    o.add("vkFreeMemory", t.stagingMemory);
  }
  for (uint32_t i = 0; i < t.textureCount; ++i) {
    o.add("vkDestroySampler", t.slots[i].sampler);
    o.add("vkDestroyImageView", t.slots[i].view);
    o.add("vkDestroyImage", t.slots[i].image);
    o.add("vkFreeMemory", t.slots[i].memory);
  }
  for (VkPipeline pipeline : r.r_pipelines) o.add("vkDestroyPipeline", pipeline);
  if (r.r_descriptorSetLayout != VK_NULL_HANDLE) {
    o.add("vkDestroyDescriptorSetLayout", r.r_descriptorSetLayout);
    o.add("vkDestroyDescriptorPool", r.r_descriptorPool);
  }
  for (const BufferRecord& buffer : r.r_buffers) {
    o.add("vkDestroyBuffer", buffer.buffer);
    o.add("vkFreeMemory", buffer.memory);
  }
  o.add("vkDestroyPipelineLayout", r.r_pipelineLayout);
  for (const VkPipelineShaderStageCreateInfo& stage : r.r_shaderStages) o.add("vkDestroyShaderModule", stage.module);
  for (VkCommandPool pool : r.r_commandPools) o.add("vkDestroyCommandPool", pool);
  for (uint32_t i = 0; i < kDesktopFrameSlots; ++i) {
    o.add("vkDestroyFence", r.r_frameFences[i]);
    o.add("vkDestroySemaphore", r.r_imageAvailable[i]);
    o.add("vkDestroySemaphore", r.r_renderFinished[i]);
  }
  for (const ImageTarget* target : {&r.r_depthBufferMS, &r.r_colorBufferMS}) {
    o.add("vkDestroyImageView", target->view);
    o.add("vkDestroyImage", target->image);
    o.add("vkFreeMemory", target->memory);
  }
  for (const SwapchainImage& image : r.r_swapchainImages) o.add("vkDestroyImageView", image.view);
  o.add("vkDestroySwapchainKHR", r.r_swapchain);
  o.add("vkDestroySurfaceKHR", r.r_surface);
  o.add("vkDestroyDevice", r.r_device);
  o.add("vkDestroyInstance", r.r_instance);
  return o.calls;
}

TEST(RendererTeardown, WaitsForTheDeviceThenDestroysInOrderSurfaceDeviceInstanceLast) {
  const RendererStartupOutput startup = startLiveRenderer();
  ASSERT_TRUE(startup.started);
  const Renderer before = *gMemoryArena.renderer;
  const std::vector<VulkanCall> expected = rendererTeardownOrder(before, *gMemoryArena.desktopTexture);
  // A start-up that made everything: the order below covers every step.
  ASSERT_NE(before.r_surface, VK_NULL_HANDLE);
  ASSERT_NE(before.r_swapchain, VK_NULL_HANDLE);
  ASSERT_NE(before.r_pipelines[0], VK_NULL_HANDLE);
  ASSERT_GT(gMemoryArena.desktopTexture->textureCount, 0u);

  const size_t mark = vulkanCalls().size();
  stopLiveRenderer();
  EXPECT_EQ(callsWithHandlesSince(mark), expected);
}

// What the device is created with: one queue of the graphics family at
// priority 0, the swapchain extension (no runtime adds any here) and exactly
// the features the renderer and the XR frame use.
TEST(DeviceRequest, OneQueueAtPriorityZeroAndOnlyTheFeaturesInUse) {
  const size_t first = deviceRequests().size();
  const RendererStartupOutput startup = startLiveRenderer();
  ASSERT_TRUE(startup.started);
  ASSERT_EQ(deviceRequests().size(), first + 1);
  const DeviceRequest& d = deviceRequests().back();
  ASSERT_EQ(d.queues.size(), 1u);
  EXPECT_EQ(d.queues[0].family, gMemoryArena.renderer->r_queueFamily);
  EXPECT_EQ(d.queues[0].priorities, std::vector<float>{0.0f});
  EXPECT_EQ(d.extensions, std::vector<std::string>{"VK_KHR_swapchain"});
  EXPECT_EQ(d.layerCount, 0u);
  ASSERT_TRUE(d.hasCoreFeatures);
  VkPhysicalDeviceFeatures wanted{};
  wanted.sampleRateShading = VK_TRUE;
  wanted.samplerAnisotropy = VK_TRUE;
  wanted.shaderStorageImageMultisample = VK_TRUE;
  const auto* got = reinterpret_cast<const VkBool32*>(&d.core);
  const auto* want = reinterpret_cast<const VkBool32*>(&wanted);
  for (size_t i = 0; i < sizeof wanted / sizeof(VkBool32); ++i) EXPECT_EQ(got[i], want[i]) << "core feature " << i;
  EXPECT_TRUE(d.multiview);
  EXPECT_TRUE(d.dynamicRendering);
  EXPECT_FALSE(d.synchronization2);
  stopLiveRenderer();
}

// Up to four GPUs are taken without a word; a fifth brings the count box and,
// as only four are read, the enumeration box. GPU 0 is used either way.
TEST(PhysicalDeviceCount, FourAreAcceptedFiveBringBothBoxes) {
  struct Case {
    uint32_t count;
    const char* boxes;  // the GPU boxes, before any later step's
  };
  const Case cases[] = {
      {1, ""},
      {4, ""},
      {5, "\nFatal Error: Found more than 4 physical GPU's\n\nFatal Error: Failed to Enumerate GPU's\n"},
  };
  for (const Case& c : cases) {
    reportPhysicalDeviceCount(c.count);
    const RendererStartupOutput startup = startLiveRenderer();
    reportPhysicalDeviceCount(0);
    ASSERT_TRUE(startup.started) << c.count;
    const std::string gpuBoxes = startup.boxes.substr(0, startup.boxes.find("\nFatal Error: swapchain"));
    EXPECT_EQ(gpuBoxes, c.boxes) << c.count << " GPUs";
    uint32_t real = 1;
    VkPhysicalDevice first = VK_NULL_HANDLE;
    vkEnumeratePhysicalDevices(gMemoryArena.renderer->r_instance, &real, &first);
    EXPECT_EQ(gMemoryArena.renderer->r_physicalDevice, first) << c.count << " GPUs";
    stopLiveRenderer();
  }
}

}  // namespace
