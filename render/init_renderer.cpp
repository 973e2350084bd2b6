#include "render/init_renderer.h"

#include "core/memory_arena.h"
#include "render/command_objects.h"
#include "render/desktop_resources.h"
#include "render/desktop_swapchain.h"
#include "render/pipelines.h"
#include "render/renderer.h"
#include "render/vulkan_device.h"
#include "render/vulkan_instance.h"

void initRenderer() {
  const Renderer& r = *gMemoryArena.renderer;
  createVulkanInstance();
  // Every later step needs the instance, and all but the surface the
  // device; their failure boxes have been shown, so start-up of the
  // renderer ends here and the handles stay null.
  if (r.r_instance == VK_NULL_HANDLE) return;
  createVulkanDevice();
  if (r.r_device == VK_NULL_HANDLE) return;
  createDesktopSurface();
  createSyncObjects();
  createDesktopLayouts();
  createDesktopPipelines();
  createDesktopResources();
}
