/*
 * Makes image views on the shared renderer's device and takes apart an ImageTarget with its view,
 * image and memory.
 */
#include "render/image_views.h"

#include "core/memory_arena.h"
#include "render/renderer.h"

VkResult createTargetView(VkImage image, VkFormat format, VkImageAspectFlags aspect, uint32_t layerCount,
                          VkImageView* view) {
  VkImageViewCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  info.image = image;
  info.viewType = layerCount > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
  info.format = format;
  info.components = {VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_G, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_A};
  info.subresourceRange = {aspect, 0, 1, 0, layerCount};
  const VkResult result = vkCreateImageView(gMemoryArena.renderer->r_device, &info, nullptr, view);
  // The output is not to be relied on after a failure; null lets vkDestroyImageView skip it later.
  if (result != VK_SUCCESS) *view = VK_NULL_HANDLE;
  return result;
}

void destroyImageTarget(VkDevice device, ImageTarget& target) {
  vkDestroyImageView(device, target.view, nullptr);
  vkDestroyImage(device, target.image, nullptr);
  vkFreeMemory(device, target.memory, nullptr);
  // Clearing the record makes a second call harmless, as Vulkan ignores null handles.
  target = {};
}
