/*
 * Scans in index order; an empty list gives kNoGraphicsFamily.
 */
#include "render/queue_family.h"

uint32_t findGraphicsFamily(const VkQueueFamilyProperties* families, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) return i;
  }
  return kNoGraphicsFamily;
}
