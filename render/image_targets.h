#pragma once
// Images as the desktop and XR targets and the textures use them: the image
// itself, an owned target with its memory, and views.
#include "render/vulkan_records.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>

// A 2D image of one mip level with optimal tiling and exclusive sharing,
// undefined at first.
struct ImageShape {
  VkFormat format;
  VkExtent2D extent;
  uint32_t layers;
  VkSampleCountFlagBits samples;
  VkImageUsageFlags usage;
};

// The image of that shape; null on failure.
VkResult createImage(const ImageShape& shape, VkImage* image);

// The image, then its own memory by the image memory rule (giveImageMemory,
// boxes "Cannot allocate memory." and "vkBindImageMemory."); a failed image
// shows imageFailure in a fatalBox. No view: the caller makes it when it
// needs it. True when the image has its memory.
bool createImageTarget(ImageTarget& target, const ImageShape& shape, const char* imageFailure);

// A view over mip 0 and the first layerCount layers, swizzles given
// explicitly as R, G, B, A. 2D for one layer, 2D array for more. Null on
// failure.
VkResult createTargetView(VkImage image, VkFormat format, VkImageAspectFlags aspect, uint32_t layerCount,
                          VkImageView* view);

// View, image, memory, in that order; the record is null afterwards.
void destroyImageTarget(VkDevice device, ImageTarget& target);
