// Shutdown of the OpenXR side: its Vulkan objects while the session still
// exists, then spaces, swapchain, session and instance. The actions and the
// action set end with the instance.
#include "xr/xr_context.h"
#include "xr/xr_result_report.h"

void XrContext::destroy() {
  destroyXrVulkanObjects();
  for (XrSpace hand : m_handSpaces) xrDestroySpace(hand);
  xrSucceeded(xrDestroySpace(m_appSpace), "\nError during xrDestroySpace ");
  xrDestroySwapchain(m_swapchain);
  xrSucceeded(xrDestroySession(m_session), "\nError during xrDestroySession ");
  xrSucceeded(xrDestroyInstance(m_instance), "\nError during xrDestroyInstance ");
}
