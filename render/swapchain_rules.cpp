/*
 * Pure functions that turn surface capabilities into swapchain settings, each preferring a fixed
 * choice and falling back to what the surface reports. They keep no state and can be called in any
 * order.
 */
#include "render/swapchain_rules.h"

#include <cstdint>

namespace {

// Vulkan's marker for a surface whose size follows the swapchain; it fills both sides, so testing
// the width is enough.
constexpr uint32_t kExtentLeftToApplication = 0xFFFFFFFF;

uint32_t clampSide(uint32_t value, uint32_t minimum, uint32_t maximum) {
  if (value < minimum) return minimum;
  if (value > maximum) return maximum;
  return value;
}

}  // namespace

VkExtent2D chooseSwapchainExtent(const VkSurfaceCapabilitiesKHR& capabilities) {
  if (capabilities.currentExtent.width != kExtentLeftToApplication) return capabilities.currentExtent;
  // With a maximum of 1024 by 1024, the default 1280 by 720 becomes 1024 by 720; the aspect ratio
  // is not kept.
  return {clampSide(kDefaultDesktopExtent.width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width),
          clampSide(kDefaultDesktopExtent.height, capabilities.minImageExtent.height,
                    capabilities.maxImageExtent.height)};
}

// Identity means no rotation by the presentation engine; otherwise the surface's current transform
// is kept.
VkSurfaceTransformFlagBitsKHR choosePreTransform(const VkSurfaceCapabilitiesKHR& capabilities) {
  if ((capabilities.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) != 0) {
    return VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
  }
  return capabilities.currentTransform;
}

VkCompositeAlphaFlagBitsKHR chooseCompositeAlpha(const VkSurfaceCapabilitiesKHR& capabilities) {
  constexpr VkCompositeAlphaFlagBitsKHR kOrder[] = {
      VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
      VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR};
  for (VkCompositeAlphaFlagBitsKHR alpha : kOrder) {
    if ((capabilities.supportedCompositeAlpha & alpha) != 0) return alpha;
  }
  // Reached only when none of the four bits is reported.
  return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

VkImageUsageFlags chooseSwapchainUsage(const VkSurfaceCapabilitiesKHR& capabilities) {
  VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  // Masking with the supported flags adds the bit only where the surface has it.
  usage |= capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  usage |= capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  return usage;
}
