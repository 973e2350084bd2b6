// The session on the renderer's device, and in a fixed order everything the
// XR frame needs that never changes afterwards.
#include "core/memory_arena.h"
#include "render/renderer.h"
#include "xr/xr_context.h"
#include "xr/xr_result_report.h"

void XrContext::createSession() {
  if (!m_systemAvailable) return;
  const Renderer& r = *gMemoryArena.renderer;

  XrGraphicsBindingVulkanKHR binding{};
  binding.type = XR_TYPE_GRAPHICS_BINDING_VULKAN_KHR;
  binding.instance = r.r_instance;
  binding.physicalDevice = r.r_physicalDevice;
  binding.device = r.r_device;
  binding.queueFamilyIndex = r.r_queueFamily;
  binding.queueIndex = 0;

  XrSessionCreateInfo info{};
  info.type = XR_TYPE_SESSION_CREATE_INFO;
  info.next = &binding;
  info.systemId = m_systemId;
  if (!xrSucceeded(xrCreateSession(m_instance, &info, &m_session), "\nFailed to create OpenXR session ")) {
    m_session = XR_NULL_HANDLE;
  }

  createXrSwapchain();
  createXrPipelineLayout();
  createXrPipelines();
  createXrCommandObjects();
  createXrBuffers();
  createSpaces();
}
