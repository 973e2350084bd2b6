#pragma once
// The OpenXR application context, including the XR path's Vulkan objects.
#include "core/arena_array.h"
#include "core/arena_string.h"
#include "motion/cube_batch.h"
#include "motion/motion_test.h"
#include "render/extension_names.h"
#include "render/renderer.h"
#include "render/vulkan_records.h"

#include <vulkan/vulkan_core.h>
// XR_USE_GRAPHICS_API_VULKAN is set for the whole build, so the Vulkan
// binding types of the platform header are always visible.
#include <openxr/openxr.h>
#include <openxr/openxr_platform.h>

#include <cstdint>

// Per-image slots of the colour swapchain: the swapchain images, their
// command pools, command buffers and geometry buffers. A swapchain of more
// images than this is not used.
constexpr uint32_t kXrImageSlots = 8;
constexpr uint32_t kEyeCount = 2;
// The one view configuration: the session is begun with it, and its views
// are enumerated and located.
constexpr XrViewConfigurationType kXrViewConfiguration = XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO;
// Both eyes in one multiview pass: the pipelines and the pass must agree.
constexpr uint32_t kBothEyesViewMask = (1u << kEyeCount) - 1;
// Per slot: the frame's indices from offset 0, its vertices right behind.
constexpr VkDeviceSize kGeometryBufferBytes = kBatchUploadLimit;

// The XR_KHR_vulkan_enable functions, in lookup order.
struct XrVulkanFunctions {
  PFN_xrGetVulkanGraphicsRequirementsKHR xrGetVulkanGraphicsRequirementsKHR;
  PFN_xrGetVulkanInstanceExtensionsKHR xrGetVulkanInstanceExtensionsKHR;
  PFN_xrGetVulkanGraphicsDeviceKHR xrGetVulkanGraphicsDeviceKHR;
  PFN_xrGetVulkanDeviceExtensionsKHR xrGetVulkanDeviceExtensionsKHR;
};

struct XrEyeExtent {
  uint32_t width;
  uint32_t height;
};

// Where the frame stands with one swapchain image across frames: a wait or
// release that failed is tried again in the next frame on the same image,
// so a passing fault neither uses the swapchain up nor stalls it.
enum class HeldImageStage : uint8_t { none, acquired, waited };

struct HeldSwapchainImage {
  HeldImageStage stage;
  uint32_t index;  // meaningful unless stage is none
};

struct XrContext {
  bool m_systemAvailable;  // the runtime returned a head-mounted system
  XrInstance m_instance;
  XrSystemId m_systemId;
  XrSession m_session;
  XrSessionState m_sessionState;  // 0 until the first report
  bool m_sessionRunning;          // the session has begun and not yet ended
  XrSwapchain m_swapchain;
  SwapchainImage m_swapchainImages[kXrImageSlots];  // views span both layers
  ImageTarget m_depth;                              // two layers
  uint32_t m_swapchainImageCount;
  VkPipeline m_pipelines[kPipelinesPerPath];
  VkPipelineLayout m_pipelineLayout;
  VkPipelineShaderStageCreateInfo m_shaderStages[kStagesPerPath];
  VkCommandPool m_commandPools[kXrImageSlots];
  VkCommandBuffer m_commandBuffers[kXrImageSlots];
  BufferRecord m_geometryBuffers[kXrImageSlots];
  XrEyeExtent m_eyeExtent;
  uint32_t m_colorFormat;  // VkFormat
  uint32_t m_depthFormat;  // VkFormat
  uint32_t m_sampleCount;
  XrSpace m_appSpace;
  XrCompositionLayerProjection m_layer;
  XrCompositionLayerProjectionView m_layerViews[kEyeCount];
  XrActionSet m_actionSet;
  XrAction m_gripPose[kHandCount];  // left, right
  XrSpace m_handSpaces[kHandCount];
  XrAction m_startTest;
  XrAction m_toggleNoise;
  XrAction m_feedback[kHandCount];
  XrVulkanFunctions m_vulkanFunctions;
  HeldSwapchainImage m_heldImage;  // the frame's hold on a swapchain image
  // Per slot: signalled by the slot's last submission, which is still
  // pending while busy. The slot's buffers are reused only after it.
  VkFence m_slotFences[kXrImageSlots];
  bool m_slotBusy[kXrImageSlots];
  // The last frame waited for, kept while its begin has not succeeded.
  XrFrameState m_waitedFrame;
  bool m_waitedFrameNotBegun;

  // --- Instance and system (start-up), and the whole XR teardown ---
  void initialize();
  void createInstance();
  void getSystem();
  void destroy();

  // --- Session, swapchain, spaces and actions (start-up) ---
  void createSession();
  void createXrSwapchain();
  void createSpaces();
  void createActions();
  void bindActions();
  void suggestTouchBindings();
  void suggestIndexBindings();
  void createHandSpaces();

  // --- Main loop: at most one event per call, and one frame ---
  void pollEvent();
  void doFrame();
  // True when the image was rendered and released, so the frame has a layer.
  bool renderEyes(XrTime displayTime);

  // --- The runtime's Vulkan requirements (filled on first use) ---
  void loadVulkanEnableFunctions();
  // buffer: capacity 1024; names: capacity 32, pointing into buffer.
  void getVulkanInstanceRequirements(ArenaString& buffer, NameList& names);
  // As above for device extensions; also writes the renderer's GPU.
  void getVulkanDeviceRequirements(ArenaString& buffer, NameList& names);

  // --- The XR path's Vulkan objects, made by the session set-up ---
  void createXrPipelineLayout();
  void createXrPipelines();
  void createXrCommandObjects();
  void createXrBuffers();
  // First step of the XR teardown, while the session still exists.
  void destroyXrVulkanObjects();
};
