// Test harness: an OpenXR instance through the loader (pointed at simxr by
// XR_RUNTIME_JSON in the test environment), a lavapipe Vulkan device made
// the way OpenXR asks, and a session on it.
#pragma once

#ifndef XR_USE_GRAPHICS_API_VULKAN
#define XR_USE_GRAPHICS_API_VULKAN
#endif
#include <vulkan/vulkan.h>
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <string>
#include <vector>

namespace simxr_test {

// A zeroed OpenXR structure with its type set.
template <class T>
T xrStruct(XrStructureType type) {
  T value{};
  value.type = type;
  return value;
}

// Writes the scenario text to a file and names it in SIMXR_SCENARIO.
void useScenario(const std::string& text);
std::string tempPath(const std::string& name);

// Moves every layer of a colour swapchain image between the layout OpenXR
// hands it out in and the transfer-destination layout, for a copy or clear
// in between (toTransfer false: back again).
void recordTransferLayout(VkCommandBuffer cmd, VkImage image, bool toTransfer);

struct VulkanDevice {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  uint32_t queueFamily = 0;
  VkQueue queue = VK_NULL_HANDLE;
  VkCommandPool pool = VK_NULL_HANDLE;
  void destroy();
};

class Harness {
 public:
  ~Harness();

  XrResult createInstance(XrVersion apiVersion = XR_MAKE_VERSION(1, 0, 25), bool vulkan = true);
  // Queries graphics requirements, makes the Vulkan device and the session.
  XrResult createSession();
  // Polls every queued event; returns the session states seen, in order.
  std::vector<XrSessionState> drainStates();
  // Begins the session after READY and runs empty frames until FOCUSED.
  void runToFocused();
  XrFrameState waitBeginEnd(uint32_t layerCount = 0, const XrCompositionLayerBaseHeader* const* layers = nullptr);
  XrPath path(const char* text);
  template <class F>
  F proc(const char* name) {
    PFN_xrVoidFunction f = nullptr;
    xrGetInstanceProcAddr(instance, name, &f);
    return reinterpret_cast<F>(f);
  }

  XrInstance instance = XR_NULL_HANDLE;
  XrSystemId system = XR_NULL_SYSTEM_ID;
  XrSession session = XR_NULL_HANDLE;
  XrSpace stage = XR_NULL_HANDLE;
  VulkanDevice vk;
  XrSessionState state = XR_SESSION_STATE_UNKNOWN;
  std::vector<XrEventDataBuffer> otherEvents;
  XrTime lastDisplayTime = 0;
  uint64_t frames = 0;  // xrWaitFrame calls that succeeded
};

}  // namespace simxr_test
