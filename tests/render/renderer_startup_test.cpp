// Start-up of the renderer on this machine's Vulkan without an XR system,
// the window's resize on a live swapchain, and the teardown, all under the
// validation layer: any message fails the scenario.
#include "app/app_window.h"
#include "app/message_queue.h"
#include "core/arena_string.h"
#include "core/memory_arena.h"
#include "render/extension_names.h"
#include "render/renderer.h"
#include "render/texture_store.h"
#include "render/vulkan_device.h"
#include "render/vulkan_instance.h"
#include "tests/render/live_renderer.h"
#include "tests/render/name_list_text.h"
#include "tests/render/vulkan_validation.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/stdout_capture.h"
#include "xr/xr_context.h"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void drainWindowMessages() {
  WindowMessage message{};
  while (takeWindowMessage(message)) {
  }
}

// Resizes the desktop window and hands the resulting events to it.
void resizeWindow(uint32_t width, uint32_t height) {
  xcb_connection_t* connection = static_cast<xcb_connection_t*>(gMemoryArena.window->instance);
  const xcb_window_t window = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(gMemoryArena.window->handle));
  const uint32_t size[2] = {width, height};
  xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
  // A round trip: the server's ConfigureNotify is queued before the reply.
  free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
  drainWindowMessages();
}

// The boxes one swapchain build shows on Linux: the image count is checked
// against 2, and lavapipe under Xvfb hands out at least 3 images.
std::string swapchainBuildBoxes() {
  const Renderer& r = *gMemoryArena.renderer;
  uint32_t count = 0;
  vkGetSwapchainImagesKHR(r.r_device, r.r_swapchain, &count, nullptr);
  return count == 2 ? "" : "\nFatal Error: swapchainImageCount is not 2\n";
}

VkExtent2D surfaceExtent() {
  const Renderer& r = *gMemoryArena.renderer;
  VkSurfaceCapabilitiesKHR capabilities{};
  vkGetPhysicalDeviceSurfaceCapabilitiesKHR(r.r_physicalDevice, r.r_surface, &capabilities);
  return capabilities.currentExtent;
}

}  // namespace

TEST(RendererStartup, WithoutXrSystemUsesOwnExtensionsAndGpuZero) {
  ensureMemoryArena();
  ASSERT_FALSE(gMemoryArena.xr->m_systemAvailable);

  NameList instanceNames = NameList::create(kExtensionListCapacity);
  ArenaString runtimeText = ArenaString::create(kRuntimeTextCapacity);
  NameList runtimeNames = NameList::create(kRuntimeNameCapacity);
  StdoutCapture quiet;
  collectInstanceExtensions(instanceNames, runtimeText, runtimeNames);
  NameList deviceNames = NameList::create(kExtensionListCapacity);
  collectDeviceExtensions(deviceNames, runtimeNames);
  // Without a system the runtime is not asked, so nothing is printed.
  EXPECT_EQ(quiet.take(), "");
  EXPECT_EQ(names(instanceNames), (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xcb_surface"}));
  EXPECT_EQ(names(deviceNames), (std::vector<std::string>{"VK_KHR_swapchain"}));
  deviceNames.release();
  runtimeNames.release();
  runtimeText.release();
  instanceNames.release();
}

TEST(RendererStartup, RunsWindowLifetimeAndTeardownWithoutValidationMessages) {
  // The window stays for the resize below.
  const RendererStartupOutput startup = startLiveRenderer(true);
  const Renderer& r = *gMemoryArena.renderer;
  const std::string& transcript = startup.console;
  const std::string& startupBoxes = startup.boxes;
  // The layer opened its log: it runs with the settings of this test.
  EXPECT_TRUE(validationLogExists());

  // Without a runtime answer the GPU differs from the runtime's (none); the
  // only console line of a clean start-up.
  EXPECT_EQ(transcript, "\nOpenXR wants different gpu");
  ASSERT_NE(r.r_instance, VK_NULL_HANDLE);
  ASSERT_NE(r.r_device, VK_NULL_HANDLE);
  // The only box of the start-up is the image-count one.
  EXPECT_EQ(startupBoxes, swapchainBuildBoxes());
  EXPECT_EQ(startupBoxes, "\nFatal Error: swapchainImageCount is not 2\n") << "lavapipe under Xvfb gives 3 images";

  uint32_t count = 1;
  VkPhysicalDevice first = VK_NULL_HANDLE;
  vkEnumeratePhysicalDevices(r.r_instance, &count, &first);
  EXPECT_EQ(r.r_physicalDevice, first);
  EXPECT_EQ(r.r_presentQueue, r.r_graphicsQueue);
  EXPECT_NE(r.r_graphicsQueue, VK_NULL_HANDLE);

  // Everything of the desktop path exists.
  EXPECT_NE(r.r_surface, VK_NULL_HANDLE);
  EXPECT_NE(r.r_swapchain, VK_NULL_HANDLE);
  EXPECT_EQ(r.r_colorFormat, VK_FORMAT_B8G8R8A8_SRGB);
  EXPECT_EQ(r.r_depthFormat, VK_FORMAT_D16_UNORM);
  EXPECT_EQ(r.r_sampleCount, VK_SAMPLE_COUNT_4_BIT);
  EXPECT_EQ(r.r_swapchainExtent.width, 800u);
  EXPECT_EQ(r.r_swapchainExtent.height, 800u);
  for (const SwapchainImage& image : r.r_swapchainImages) EXPECT_NE(image.view, VK_NULL_HANDLE);
  EXPECT_NE(r.r_colorBufferMS.view, VK_NULL_HANDLE);
  EXPECT_NE(r.r_depthBufferMS.view, VK_NULL_HANDLE);
  for (uint32_t i = 0; i < kDesktopFrameSlots; ++i) {
    EXPECT_NE(r.r_frameFences[i], VK_NULL_HANDLE);
    EXPECT_NE(r.r_imageAvailable[i], VK_NULL_HANDLE);
    EXPECT_NE(r.r_renderFinished[i], VK_NULL_HANDLE);
    EXPECT_NE(r.r_commandBuffers[i], VK_NULL_HANDLE);
    EXPECT_NE(r.r_buffers[i].memory, VK_NULL_HANDLE);
    EXPECT_NE(r.r_descriptorSets[i], VK_NULL_HANDLE);
  }
  // Created signalled.
  EXPECT_EQ(vkGetFenceStatus(r.r_device, r.r_frameFences[0]), VK_SUCCESS);
  EXPECT_NE(r.r_descriptorSetLayout, VK_NULL_HANDLE);
  EXPECT_NE(r.r_pipelineLayout, VK_NULL_HANDLE);
  for (const VkPipelineShaderStageCreateInfo& stage : r.r_shaderStages) EXPECT_NE(stage.module, VK_NULL_HANDLE);
  EXPECT_NE(r.r_pipelines[0], VK_NULL_HANDLE);
  EXPECT_NE(r.r_pipelines[1], VK_NULL_HANDLE);
  const TextureStore& store = *gMemoryArena.desktopTexture;
  EXPECT_EQ(store.textureCount, 1u);
  EXPECT_GE(store.stagingSize, 4194304u);
  EXPECT_NE(store.slots[0].sampler, VK_NULL_HANDLE);
  EXPECT_NE(store.slots[0].view, VK_NULL_HANDLE);

  // A resize of the live window rebuilds the swapchain for the new size.
  StderrCapture resizeBoxes;
  resizeWindow(640, 480);
  // One rebuild, one image-count box, nothing else.
  EXPECT_EQ(resizeBoxes.take(), swapchainBuildBoxes());
  EXPECT_EQ(surfaceExtent().width, 640u);
  EXPECT_EQ(r.r_swapchainExtent.width, 640u);
  EXPECT_EQ(r.r_swapchainExtent.height, 480u);
  EXPECT_NE(r.r_swapchain, VK_NULL_HANDLE);
  EXPECT_NE(r.r_colorBufferMS.view, VK_NULL_HANDLE);
  EXPECT_NE(r.r_depthBufferMS.view, VK_NULL_HANDLE);

  destroyAppWindow();
  gMemoryArena.xr->destroyXrVulkanObjects();
  stopLiveRenderer();
  // The object tracker reports every object still alive at
  // vkDestroyDevice and vkDestroyInstance.
  EXPECT_EQ(validationLog(), "");
}
