#pragma once
// Views and owned images, as the desktop and XR targets use them.
#include "render/vulkan_records.h"

#include <vulkan/vulkan_core.h>

#include <cstdint>

// A view over mip 0 and the first layerCount layers, swizzles given
// explicitly as R, G, B, A. 2D for one layer, 2D array for more.
VkResult createTargetView(VkImage image, VkFormat format, VkImageAspectFlags aspect, uint32_t layerCount,
                          VkImageView* view);

// View, image, memory, in that order; the record is null afterwards.
void destroyImageTarget(VkDevice device, ImageTarget& target);
