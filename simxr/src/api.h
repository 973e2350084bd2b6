// Every OpenXR function this runtime implements, in one list. The loader
// reaches them through xrGetInstanceProcAddr (entry.cpp).
#pragma once

#include "xr_headers.h"

#include <type_traits>

// Holds the API as X-macro lists: a list applies the macro passed as _ to its function names, so
// adding a name there reaches the places that expand the list. The header expands the four lists
// itself, to declare the functions in simxr::api with the signatures of the OpenXR PFN_ typedefs.
// Other code can expand the same lists with a macro of its own. The three names in this first list
// are the ones OpenXR lets a caller look up with a null instance.
#define SIMXR_GLOBAL_FUNCTIONS(_)            \
  _(xrEnumerateApiLayerProperties)           \
  _(xrEnumerateInstanceExtensionProperties) \
  _(xrCreateInstance)

#define SIMXR_CORE_FUNCTIONS(_)             \
  _(xrGetInstanceProcAddr)                  \
  _(xrDestroyInstance)                      \
  _(xrGetInstanceProperties)                \
  _(xrPollEvent)                            \
  _(xrResultToString)                       \
  _(xrStructureTypeToString)                \
  _(xrGetSystem)                            \
  _(xrGetSystemProperties)                  \
  _(xrEnumerateEnvironmentBlendModes)       \
  _(xrCreateSession)                        \
  _(xrDestroySession)                       \
  _(xrEnumerateReferenceSpaces)             \
  _(xrCreateReferenceSpace)                 \
  _(xrGetReferenceSpaceBoundsRect)          \
  _(xrCreateActionSpace)                    \
  _(xrLocateSpace)                          \
  _(xrDestroySpace)                         \
  _(xrEnumerateViewConfigurations)          \
  _(xrGetViewConfigurationProperties)       \
  _(xrEnumerateViewConfigurationViews)      \
  _(xrEnumerateSwapchainFormats)            \
  _(xrCreateSwapchain)                      \
  _(xrDestroySwapchain)                     \
  _(xrEnumerateSwapchainImages)             \
  _(xrAcquireSwapchainImage)                \
  _(xrWaitSwapchainImage)                   \
  _(xrReleaseSwapchainImage)                \
  _(xrBeginSession)                         \
  _(xrEndSession)                           \
  _(xrRequestExitSession)                   \
  _(xrWaitFrame)                            \
  _(xrBeginFrame)                           \
  _(xrEndFrame)                             \
  _(xrLocateViews)                          \
  _(xrStringToPath)                         \
  _(xrPathToString)                         \
  _(xrCreateActionSet)                      \
  _(xrDestroyActionSet)                     \
  _(xrCreateAction)                         \
  _(xrDestroyAction)                        \
  _(xrSuggestInteractionProfileBindings)    \
  _(xrAttachSessionActionSets)              \
  _(xrGetCurrentInteractionProfile)         \
  _(xrGetActionStateBoolean)                \
  _(xrGetActionStateFloat)                  \
  _(xrGetActionStateVector2f)               \
  _(xrGetActionStatePose)                   \
  _(xrSyncActions)                          \
  _(xrEnumerateBoundSourcesForAction)       \
  _(xrGetInputSourceLocalizedName)          \
  _(xrApplyHapticFeedback)                  \
  _(xrStopHapticFeedback)

// These belong to XR_KHR_vulkan_enable. Their PFN_ typedefs exist only when
// XR_USE_GRAPHICS_API_VULKAN is defined before the OpenXR platform header is included.
#define SIMXR_VULKAN_ENABLE_FUNCTIONS(_) \
  _(xrGetVulkanInstanceExtensionsKHR)    \
  _(xrGetVulkanDeviceExtensionsKHR)      \
  _(xrGetVulkanGraphicsDeviceKHR)        \
  _(xrGetVulkanGraphicsRequirementsKHR)

// These belong to XR_KHR_convert_timespec_time, and their typedefs need XR_USE_TIMESPEC in the
// same way.
#define SIMXR_CONVERT_TIMESPEC_FUNCTIONS(_) \
  _(xrConvertTimespecTimeToTimeKHR)         \
  _(xrConvertTimeToTimespecTimeKHR)

namespace simxr::api {

// PFN_##name is a pointer-to-function type. Removing the pointer leaves the function type, and
// declaring a name with that type declares a function, so xrPollEvent gets the exact signature of
// PFN_xrPollEvent. A listed name without such a typedef does not compile.
#define SIMXR_DECLARE_FUNCTION(name) std::remove_pointer_t<PFN_##name> name;
SIMXR_GLOBAL_FUNCTIONS(SIMXR_DECLARE_FUNCTION)
SIMXR_CORE_FUNCTIONS(SIMXR_DECLARE_FUNCTION)
SIMXR_VULKAN_ENABLE_FUNCTIONS(SIMXR_DECLARE_FUNCTION)
SIMXR_CONVERT_TIMESPEC_FUNCTIONS(SIMXR_DECLARE_FUNCTION)
#undef SIMXR_DECLARE_FUNCTION

}  // namespace simxr::api
