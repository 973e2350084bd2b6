/*
 * Records one vkCmdPipelineBarrier that carries a single image barrier, so the layout change
 * happens between the source and destination stages and accesses of the transition.
 */
#include "render/image_barrier.h"

void recordImageBarrier(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, uint32_t layerCount,
                        const ImageTransition& transition) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = transition.fromAccess;
  barrier.dstAccessMask = transition.toAccess;
  barrier.oldLayout = transition.from;
  barrier.newLayout = transition.to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  // Base mip 0, one level, base layer 0: a layerCount of 2 covers layers 0 and 1.
  barrier.subresourceRange = {aspect, 0, 1, 0, layerCount};
  vkCmdPipelineBarrier(commands, transition.fromStages, transition.toStages, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}
