/*
 * Makes images, their memory and their views on the shared renderer's device, and destroys them
 * again. createImageTarget joins createImage and giveImageMemory in one ImageTarget, and the
 * caller adds a view with createTargetView when it needs one. destroyImageTarget also takes a
 * partly filled record, since Vulkan ignores null handles.
 */
#include "render/image_targets.h"

#include "core/memory_arena.h"
#include "render/gpu_memory.h"
#include "render/renderer.h"
#include "render/vulkan_check.h"

namespace {

constexpr ImageMemoryTexts kTargetMemoryTexts = {"Cannot allocate memory.", "vkBindImageMemory."};

}  // namespace

VkResult createImage(const ImageShape& shape, VkImage* image) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = shape.format;
  info.extent = {shape.extent.width, shape.extent.height, 1};
  info.mipLevels = 1;
  info.arrayLayers = shape.layers;
  info.samples = shape.samples;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = shape.usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  const VkResult result = vkCreateImage(gMemoryArena.renderer->r_device, &info, nullptr, image);
  // Called only for its effect on the handle, which is null after a failure; the result itself
  // goes to the caller.
  created(result, *image);
  return result;
}

bool createImageTarget(ImageTarget& target, const ImageShape& shape, const char* imageFailure) {
  if (!succeededOrBox(createImage(shape, &target.image), imageFailure)) return false;
  giveImageMemory(target, kTargetMemoryTexts);
  // giveImageMemory returns nothing, so the memory handle tells whether the allocation worked.
  return target.memory != VK_NULL_HANDLE;
}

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
  created(result, *view);
  return result;
}

// The GPU must be done with the target; rebuildSwapchain waits for that before destroySwapchain
// gets here.
void destroyImageTarget(VkDevice device, ImageTarget& target) {
  vkDestroyImageView(device, target.view, nullptr);
  vkDestroyImage(device, target.image, nullptr);
  vkFreeMemory(device, target.memory, nullptr);
  target = {};
}
