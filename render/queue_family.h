#pragma once
// The graphics queue family rule.
#include <vulkan/vulkan_core.h>

#include <cstdint>

constexpr uint32_t kNoGraphicsFamily = 0xFFFFFFFF;

// Lowest index whose flags include graphics, or kNoGraphicsFamily.
uint32_t findGraphicsFamily(const VkQueueFamilyProperties* families, uint32_t count);
