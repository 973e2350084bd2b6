// Test harness: an OpenXR instance through the loader (pointed at simxr by
// XR_RUNTIME_JSON in the test environment), a lavapipe Vulkan device made
// the way OpenXR asks, and a session on it.
#pragma once

#ifndef XR_USE_GRAPHICS_API_VULKAN
#define XR_USE_GRAPHICS_API_VULKAN
#endif
#define XR_USE_TIMESPEC
#include <time.h>
#include <vulkan/vulkan.h>
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <map>
#include <string>
#include <utility>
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
// A file name of this test in the test output folder.
std::string tempPath(const std::string& name);

// A trace CSV: one map of column name to cell per row, header excluded.
using TraceRow = std::map<std::string, std::string>;
std::vector<TraceRow> readTrace(const std::string& path);

constexpr XrPosef kIdentityPose{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};

// A colour swapchain as Quobbin makes it: R8G8B8A8_SRGB, colour attachment
// and sampled, one sample, both eyes as two array layers.
XrSwapchainCreateInfo twoLayerSwapchainInfo(uint32_t width, uint32_t height);

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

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

  XrResult createInstance(XrVersion apiVersion = XR_MAKE_VERSION(1, 0, 25), bool vulkan = true,
                          bool convertTimespec = false);
  // Queries graphics requirements, makes the Vulkan device and the session.
  XrResult createSession();
  // Polls every queued event; returns the session states seen, in order.
  std::vector<XrSessionState> drainStates();
  // Polls every queued event, then begins the session (expecting READY).
  void beginSession();
  // Begins the session after READY and runs empty frames until FOCUSED.
  void runToFocused();
  // Locates both eyes at a time against a space.
  XrResult locateViews(XrTime time, XrSpace space, XrView (&views)[2]);
  XrFrameState waitBeginEnd(uint32_t layerCount = 0, const XrCompositionLayerBaseHeader* const* layers = nullptr);
  XrPath path(const char* text);
  // The runtime clock now, through XR_KHR_convert_timespec_time (which
  // createInstance must have enabled).
  XrTime runtimeNow();
  // Destroys the session, which also closes its trace.
  void closeSession();

  // Action helpers; each expects its call to succeed.
  XrActionSet makeActionSet(const char* name);
  XrAction makeAction(XrActionSet set, const char* name, XrActionType type, const std::vector<XrPath>& subactionPaths);
  void suggest(const char* profile, const std::vector<std::pair<XrAction, const char*>>& bindings);
  void attach(XrActionSet set);
  XrSpace actionSpace(XrAction action, XrPath subactionPath, const XrPosef& pose = kIdentityPose);
  XrResult sync(XrActionSet set);
  XrSpaceLocation locate(XrSpace space, XrSpace base, XrTime time);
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
