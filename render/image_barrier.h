#pragma once
// Layout changes and ordering of an image's first mip, as one pipeline
// barrier with queue-family ownership left alone.
#include <vulkan/vulkan_core.h>

#include <cstdint>

struct ImageTransition {
  VkImageLayout from;
  VkImageLayout to;
  VkAccessFlags fromAccess;
  VkAccessFlags toAccess;
  VkPipelineStageFlags fromStages;
  VkPipelineStageFlags toStages;
};

// Layers 0 to layerCount - 1 of the given aspect.
void recordImageBarrier(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, uint32_t layerCount,
                        const ImageTransition& transition);
