// The runtime's Vulkan requirements through XR_KHR_vulkan_enable.
#include "app/console_out.h"
#include "core/arena_string.h"
#include "core/memory_arena.h"
#include "render/extension_names.h"
#include "render/renderer.h"
#include "xr/xr_context.h"
#include "xr/xr_result_report.h"
#include "xr/xr_version_text.h"

namespace {

// Asks the OpenXR runtime which Vulkan versions, instance extensions, physical device and device
// extensions it needs, through four functions looked up by name. The instance query needs no
// Vulkan instance, while the device query does, because the runtime picks the physical device from
// it and writes it into the renderer. Both load the functions when their own first pointer is
// still null, and both end in queryExtensionNames, which splits the text in the caller's buffer
// into names. Failures are reported on the way, not returned.
struct FunctionLookup {
  const char* name;
  const char* failure;
};

// Entry i is stored in slot i of loadVulkanEnableFunctions, so the two lists must keep the same
// order; otherwise a function would be called through another one's signature.
constexpr FunctionLookup kLookups[4] = {
    {"xrGetVulkanGraphicsRequirementsKHR", "\nFailed to function poiter to GetVulkanGraphReqs "},
    {"xrGetVulkanInstanceExtensionsKHR", "\nFailed to function poiter to GetVulkanReqInstanceExt "},
    {"xrGetVulkanGraphicsDeviceKHR", "\nFailed to function poiter to GetVulkanReqPhysDevice "},
    {"xrGetVulkanDeviceExtensionsKHR", "\nFailed to function poiter to GetVulkanReqDeviceExt "},
};

struct ExtensionQueryTexts {
  const char* capacityFailure;
  const char* listFailure;
};

// The extension functions of instance and device have the same shape.
using ExtensionQuery = PFN_xrGetVulkanInstanceExtensionsKHR;

// Length, then the text, then the names. A query whose function could not
// be had is skipped: its lookup failure has been reported already.
void queryExtensionNames(const XrContext& xr, ExtensionQuery query, const ExtensionQueryTexts& texts,
                         ArenaString& buffer, NameList& names) {
  if (query == nullptr) return;
  uint32_t length = 0;
  XrResult result = query(xr.m_instance, xr.m_systemId, 0, &length, nullptr);
  if (XR_FAILED(result)) reportXrResult(texts.capacityFailure, result);

  // The buffer is not grown. For a length of 900 and a capacity of 512 the runtime is offered 512
  // bytes, answers that the size is insufficient, and names stays untouched.
  const uint32_t capacity = length < buffer.capacity ? length : buffer.capacity;
  uint32_t count = 0;
  result = query(xr.m_instance, xr.m_systemId, capacity, &count, buffer.data());
  if (XR_FAILED(result)) {
    reportXrResult(texts.listFailure, result);
    return;
  }
  // Keeps the split inside the bytes that were offered, and the length set below within the
  // buffer's capacity.
  if (count > capacity) count = capacity;
  buffer.setLength(static_cast<uint16_t>(count));
  splitNames(buffer.data(), count, names);
}

}  // namespace

void XrContext::loadVulkanEnableFunctions() {
  PFN_xrVoidFunction* slots[4] = {
      reinterpret_cast<PFN_xrVoidFunction*>(&m_vulkanFunctions.xrGetVulkanGraphicsRequirementsKHR),
      reinterpret_cast<PFN_xrVoidFunction*>(&m_vulkanFunctions.xrGetVulkanInstanceExtensionsKHR),
      reinterpret_cast<PFN_xrVoidFunction*>(&m_vulkanFunctions.xrGetVulkanGraphicsDeviceKHR),
      reinterpret_cast<PFN_xrVoidFunction*>(&m_vulkanFunctions.xrGetVulkanDeviceExtensionsKHR),
  };
  for (uint32_t i = 0; i < 4; ++i) {
    // A failed lookup does not stop the others; the users of each pointer test it for null.
    const XrResult result = xrGetInstanceProcAddr(m_instance, kLookups[i].name, slots[i]);
    if (XR_FAILED(result)) reportXrResult(kLookups[i].failure, result);
  }
}

void XrContext::getVulkanInstanceRequirements(ArenaString& buffer, ArenaArray<const char*>& names) {
  if (!m_systemAvailable) return;
  if (m_vulkanFunctions.xrGetVulkanGraphicsRequirementsKHR == nullptr) loadVulkanEnableFunctions();

  if (m_vulkanFunctions.xrGetVulkanGraphicsRequirementsKHR != nullptr) {
    XrGraphicsRequirementsVulkanKHR requirements{};
    requirements.type = XR_TYPE_GRAPHICS_REQUIREMENTS_VULKAN_KHR;
    // OpenXR demands this call before a session is created with Vulkan, so it must stay even
    // though its result is only printed.
    const XrResult result = m_vulkanFunctions.xrGetVulkanGraphicsRequirementsKHR(m_instance, m_systemId, &requirements);
    if (XR_FAILED(result)) {
      reportXrResult("\nFailed to get OpenXR Vulkan Reqs. ", result);
    } else {
      ConsoleOut out;
      out.open();
      out.writeText("\nVulkan API Min/Max: ");
      writeXrVersion(out, requirements.minApiVersionSupported);
      out.writeText("/");
      writeXrVersion(out, requirements.maxApiVersionSupported);
    }
  }
  queryExtensionNames(*this, m_vulkanFunctions.xrGetVulkanInstanceExtensionsKHR,
                      {"\nFailed to get OXR Inst Cap. ", "\nFailed to get OXR Inst Extension Reqs "}, buffer, names);
}

void XrContext::getVulkanDeviceRequirements(ArenaString& buffer, ArenaArray<const char*>& names) {
  if (!m_systemAvailable) return;
  if (m_vulkanFunctions.xrGetVulkanGraphicsDeviceKHR == nullptr) loadVulkanEnableFunctions();

  Renderer& r = *gMemoryArena.renderer;
  if (m_vulkanFunctions.xrGetVulkanGraphicsDeviceKHR != nullptr) {
    // The session has to use the device chosen here, so the runtime's answer goes straight into
    // r_physicalDevice. After a failure the extensions are still queried.
    const XrResult result =
        m_vulkanFunctions.xrGetVulkanGraphicsDeviceKHR(m_instance, m_systemId, r.r_instance, &r.r_physicalDevice);
    if (XR_FAILED(result)) reportXrResult("\nFailed to get OXR Prefered GPU ", result);
  }
  queryExtensionNames(*this, m_vulkanFunctions.xrGetVulkanDeviceExtensionsKHR,
                      {"\nFailed to get OXR Device Cap. ", "\nFailed to get OXR Dev Extension Reqs "}, buffer, names);
}
