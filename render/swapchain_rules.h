#pragma once
// The desktop swapchain's choices, from the surface's capabilities.
#include <vulkan/vulkan_core.h>

constexpr VkExtent2D kDefaultDesktopExtent = {1280, 720};

// The current extent, or, when the surface leaves the size to us, the
// default clamped side by side into the allowed range.
VkExtent2D chooseSwapchainExtent(const VkSurfaceCapabilitiesKHR& capabilities);

VkSurfaceTransformFlagBitsKHR choosePreTransform(const VkSurfaceCapabilitiesKHR& capabilities);

// Opaque, pre-multiplied, post-multiplied, inherit: the first supported.
VkCompositeAlphaFlagBitsKHR chooseCompositeAlpha(const VkSurfaceCapabilitiesKHR& capabilities);

// Colour attachment, plus transfer source and destination where supported.
VkImageUsageFlags chooseSwapchainUsage(const VkSurfaceCapabilitiesKHR& capabilities);
