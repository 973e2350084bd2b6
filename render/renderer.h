#pragma once
// Vulkan state of the desktop path and the handles the XR path shares.
#include <vulkan/vulkan_core.h>

struct Renderer {
  VkInstance r_instance;
};
