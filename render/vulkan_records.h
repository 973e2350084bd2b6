#pragma once
// Small handle records shared by the desktop and the XR path.
#include <vulkan/vulkan_core.h>

struct SwapchainImage {
  VkImage image;
  VkImageView view;
};

// An image that owns its memory (one allocation per image, bound at 0).
struct ImageTarget {
  VkImage image;
  VkImageView view;
  VkDeviceMemory memory;
};

// A buffer that owns its memory (one allocation per buffer, bound at 0).
struct BufferRecord {
  VkBuffer buffer;
  VkDeviceMemory memory;
};
