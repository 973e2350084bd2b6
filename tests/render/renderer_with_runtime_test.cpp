// Start-up made to a runtime's requirements: the simulated headset asks
// for one instance and one device extension and names GPU 0.
#include "app/app_window.h"
#include "core/memory_arena.h"
#include "render/extension_names.h"
#include "render/renderer.h"
#include "render/vulkan_instance.h"
#include "tests/render/vulkan_validation.h"
#include "tests/support/xvfb_server.h"
#include "tests/support/memory_arena_once.h"
#include "tests/support/stderr_capture.h"
#include "tests/support/stdout_capture.h"
#include "xr/xr_context.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the XR start-up leaves behind: an instance with the Vulkan-enable
// extension and the head-mounted system.
bool connectToRuntime(XrContext& xr) {
  setenv("XR_RUNTIME_JSON", QUOBBIN_SIMXR_MANIFEST, 1);
  const char* extension = XR_KHR_VULKAN_ENABLE_EXTENSION_NAME;
  XrInstanceCreateInfo info{};
  info.type = XR_TYPE_INSTANCE_CREATE_INFO;
  std::strcpy(info.applicationInfo.applicationName, "render test");
  info.applicationInfo.apiVersion = XR_CURRENT_API_VERSION;
  info.enabledExtensionCount = 1;
  info.enabledExtensionNames = &extension;
  if (xrCreateInstance(&info, &xr.m_instance) != XR_SUCCESS) return false;
  XrSystemGetInfo system{};
  system.type = XR_TYPE_SYSTEM_GET_INFO;
  system.formFactor = XR_FORM_FACTOR_HEAD_MOUNTED_DISPLAY;
  if (xrGetSystem(xr.m_instance, &system, &xr.m_systemId) != XR_SUCCESS) return false;
  xr.m_systemAvailable = true;
  return true;
}

std::vector<std::string> names(NameList& list) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < list.size(); ++i) out.emplace_back(*list.at(i));
  return out;
}

}  // namespace

TEST(RendererWithRuntime, ExtensionsAndGpuFollowTheRuntime) {
  ASSERT_TRUE(ensureXvfb());
  enableValidationLog();
  ensureMemoryArena();
  XrContext& xr = *gMemoryArena.xr;
  const Renderer& r = *gMemoryArena.renderer;
  ASSERT_TRUE(connectToRuntime(xr));

  registerKeyboard();
  createAppWindow();
  StdoutCapture console;
  StderrCapture boxes;
  initRenderer();
  const std::string transcript = console.take();
  const std::string startupBoxes = boxes.take();
  destroyAppWindow();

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

  xr.destroyXrVulkanObjects();
  destroyRenderer();
  xrDestroyInstance(xr.m_instance);
  EXPECT_EQ(validationLog(), "");
}
