#pragma once
// What the picture tests share: layout changes of a target, and running a
// recorded pass that ends with the target copied to a host buffer.
#include "core/memory_arena.h"
#include "render/gpu_memory.h"
#include "render/image_targets.h"
#include "render/renderer.h"
#include "render/vulkan_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// A square optimal-tiling 2D image of `layers` layers with its memory and a
// view of all layers.
inline ImageTarget createSquareTarget(uint32_t side, uint32_t layers, VkSampleCountFlagBits samples, VkFormat format,
                                      VkImageUsageFlags usage, VkImageAspectFlags aspect) {
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {side, side, 1};
  info.mipLevels = 1;
  info.arrayLayers = layers;
  info.samples = samples;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ImageTarget target{};
  EXPECT_EQ(vkCreateImage(gMemoryArena.renderer->r_device, &info, nullptr, &target.image), VK_SUCCESS);
  giveImageMemory(target, {"alloc", "bind"});
  EXPECT_EQ(createTargetView(target.image, format, aspect, layers, &target.view), VK_SUCCESS);
  return target;
}

inline void transitionLayers(VkCommandBuffer commands, VkImage image, VkImageAspectFlags aspect, uint32_t layers,
                             VkImageLayout from, VkImageLayout to, VkAccessFlags fromAccess, VkAccessFlags toAccess,
                             VkPipelineStageFlags fromStage, VkPipelineStageFlags toStage) {
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.srcAccessMask = fromAccess;
  barrier.dstAccessMask = toAccess;
  barrier.oldLayout = from;
  barrier.newLayout = to;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = image;
  barrier.subresourceRange = {aspect, 0, 1, 0, layers};
  vkCmdPipelineBarrier(commands, fromStage, toStage, 0, 0, nullptr, 0, nullptr, 1, &barrier);
}

// Appends the copy of a square RGBA colour target (all layers, left in
// colour-attachment layout by the pass) into readback, ends and submits the
// command buffer, waits, and returns the bytes: layer by layer, packed rows.
inline std::vector<uint8_t> finishAndReadBack(VkCommandBuffer commands, VkImage image, uint32_t side,
                                              uint32_t layers, const BufferRecord& readback) {
  const Renderer& r = *gMemoryArena.renderer;
  transitionLayers(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, layers, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                   VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT);
  VkBufferImageCopy copy{};
  copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, layers};
  copy.imageExtent = {side, side, 1};
  vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &copy);
  VkBufferMemoryBarrier toHost{};
  toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = readback.buffer;
  toHost.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                       &toHost, 0, nullptr);
  vkEndCommandBuffer(commands);

  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  EXPECT_EQ(vkQueueSubmit(r.r_graphicsQueue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
  vkQueueWaitIdle(r.r_graphicsQueue);

  std::vector<uint8_t> bytes(static_cast<size_t>(layers) * side * side * 4);
  void* mapped = nullptr;
  EXPECT_EQ(vkMapMemory(r.r_device, readback.memory, 0, bytes.size(), 0, &mapped), VK_SUCCESS);
  std::memcpy(bytes.data(), mapped, bytes.size());
  vkUnmapMemory(r.r_device, readback.memory);
  return bytes;
}
