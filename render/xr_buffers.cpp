// The XR path's geometry buffers: per swapchain image slot, the frame's
// 32-bit indices from offset 0 and its 24-byte vertices right behind them.
#include "core/memory_arena.h"
#include "render/gpu_memory.h"
#include "render/renderer.h"
#include "xr/xr_context.h"

namespace {

constexpr VkBufferUsageFlags kGeometryUsage =
    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;

}  // namespace

void XrContext::createXrBuffers() {
  if (gMemoryArena.renderer->r_device == VK_NULL_HANDLE) return;
  // One per swapchain image the runtime handed out.
  for (uint32_t i = 0; i < m_swapchainImageCount; ++i) createHostBuffer(m_geometryBuffers[i], kGeometryBufferBytes, kGeometryUsage);
}
