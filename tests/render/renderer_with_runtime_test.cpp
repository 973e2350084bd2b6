// Start-up made to a runtime's requirements: the simulated headset asks
// for one instance and one device extension and names GPU 0.
#include "core/arena_string.h"
#include "core/memory_arena.h"
#include "render/extension_names.h"
#include "render/renderer.h"
#include "render/vulkan_device.h"
#include "render/vulkan_instance.h"
#include "tests/render/live_renderer.h"
#include "tests/render/name_list_text.h"
#include "tests/render/vulkan_validation.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/stdout_capture.h"
#include "xr/xr_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

TEST(RendererWithRuntime, ExtensionsAndGpuFollowTheRuntime) {
  // The XR start-up first, as the process does it, on the simulated headset.
  ensureMemoryArena();
  XrContext& xr = *gMemoryArena.xr;
  const Renderer& r = *gMemoryArena.renderer;
  setenv("XR_RUNTIME_JSON", QUOBBIN_SIMXR_MANIFEST, 1);
  StdoutCapture xrStartup;
  xr.initialize();
  const std::string xrTranscript = xrStartup.take();
  ASSERT_TRUE(xr.m_systemAvailable) << xrTranscript;

  const RendererStartupOutput startup = startLiveRenderer();
  const std::string& transcript = startup.console;
  const std::string& startupBoxes = startup.boxes;

  // The range is reported, the runtime's GPU is GPU 0, nothing failed.
  EXPECT_EQ(transcript, "\nVulkan API Min/Max: 1.0.0/1.3.0");
  ASSERT_NE(r.r_device, VK_NULL_HANDLE);
  EXPECT_NE(r.r_swapchain, VK_NULL_HANDLE);
  // One swapchain build on lavapipe (at least 3 images): its image-count
  // box is the only one.
  EXPECT_EQ(startupBoxes, "\nFatal Error: swapchainImageCount is not 2\n");
  EXPECT_NE(xr.m_vulkanFunctions.xrGetVulkanDeviceExtensionsKHR, nullptr);
  uint32_t count = 1;
  VkPhysicalDevice first = VK_NULL_HANDLE;
  vkEnumeratePhysicalDevices(r.r_instance, &count, &first);
  EXPECT_EQ(r.r_physicalDevice, first);

  // The lists the instance and device were made with.
  NameList instanceNames = NameList::create(kExtensionListCapacity);
  ArenaString text = ArenaString::create(kRuntimeTextCapacity);
  NameList runtimeNames = NameList::create(kRuntimeNameCapacity);
  StdoutCapture again;
  collectInstanceExtensions(instanceNames, text, runtimeNames);
  again.take();
  EXPECT_EQ(names(instanceNames), (std::vector<std::string>{"VK_KHR_surface", "VK_KHR_xcb_surface",
                                                             "VK_KHR_get_physical_device_properties2"}));
  runtimeNames.release();
  text.release();
  instanceNames.release();

  ArenaString deviceText = ArenaString::create(kRuntimeTextCapacity);
  NameList deviceRuntime = NameList::create(kRuntimeNameCapacity);
  xr.getVulkanDeviceRequirements(deviceText, deviceRuntime);
  NameList deviceNames = NameList::create(kExtensionListCapacity);
  collectDeviceExtensions(deviceNames, deviceRuntime);
  EXPECT_EQ(names(deviceNames), (std::vector<std::string>{"VK_KHR_swapchain", "VK_KHR_maintenance1"}));
  deviceNames.release();
  deviceRuntime.release();
  deviceText.release();

  const XrInstance instance = xr.m_instance;
  xr.destroyXrVulkanObjects();
  stopLiveRenderer();
  xrDestroyInstance(instance);
  EXPECT_EQ(validationLog(), "");
}
