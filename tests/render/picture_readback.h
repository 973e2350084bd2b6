#pragma once
// What the picture tests share: their targets, the layout changes of a
// target, and running a recorded pass that ends with the target copied to
// a host buffer.
#include "core/memory_arena.h"
#include "motion/batch_vertex.h"
#include "render/image_barrier.h"
#include "render/image_targets.h"
#include "render/renderer.h"
#include "render/vulkan_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

// A square target of `layers` layers, made as the product makes its
// targets, with a view of all layers.
inline ImageTarget createSquareTarget(uint32_t side, uint32_t layers, VkSampleCountFlagBits samples, VkFormat format,
                                      VkImageUsageFlags usage, VkImageAspectFlags aspect) {
  ImageTarget target{};
  EXPECT_TRUE(createImageTarget(target, {format, {side, side}, layers, samples, usage}, "test target"));
  EXPECT_EQ(createTargetView(target.image, format, aspect, layers, &target.view), VK_SUCCESS);
  return target;
}

// The layout changes a picture test's targets need around the pass.
constexpr ImageTransition kColorToAttachment = {VK_IMAGE_LAYOUT_UNDEFINED,
                                                VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                                0,
                                                VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
constexpr ImageTransition kDepthToAttachment = {VK_IMAGE_LAYOUT_UNDEFINED,
                                                VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL,
                                                0,
                                                VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                                                VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                                                VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT};
constexpr ImageTransition kColorToCopySource = {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                                                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                                VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                                                VK_ACCESS_TRANSFER_READ_BIT,
                                                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                                                VK_PIPELINE_STAGE_TRANSFER_BIT};

// The frame's geometry layout: the 32-bit indices from offset 0, the
// vertices right behind them. Returns the vertices' offset.
inline VkDeviceSize writeGeometry(VkDeviceMemory memory, VkDeviceSize mapBytes, const uint32_t* indices,
                                  uint32_t indexCount, const BatchVertex* vertices, uint32_t vertexCount) {
  const VkDeviceSize vertexOffset = VkDeviceSize{indexCount} * sizeof(uint32_t);
  void* mapped = nullptr;
  EXPECT_EQ(vkMapMemory(gMemoryArena.renderer->r_device, memory, 0, mapBytes, 0, &mapped), VK_SUCCESS);
  if (mapped == nullptr) return vertexOffset;
  std::memcpy(mapped, indices, vertexOffset);
  std::memcpy(static_cast<uint8_t*>(mapped) + vertexOffset, vertices, uint64_t{vertexCount} * sizeof(BatchVertex));
  vkUnmapMemory(gMemoryArena.renderer->r_device, memory);
  return vertexOffset;
}

// The pool reset and its buffer begun for one submission, as each frame does.
inline void beginCommands(VkCommandPool pool, VkCommandBuffer commands) {
  vkResetCommandPool(gMemoryArena.renderer->r_device, pool, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  EXPECT_EQ(vkBeginCommandBuffer(commands, &begin), VK_SUCCESS);
}

// The desktop picture test's pass (the product records none on the desktop
// path; the XR pictures go through the frame's own recording): one colour
// and one depth target, both cleared (depth to 0, the far end of reversed
// depth), over a square of `side` pixels with dynamic viewport and scissor
// set to all of it. The samples are resolved into the resolve view and the
// colour target is not kept.
struct PicturePass {
  VkImageView color;
  VkImageView resolve;
  VkImageView depth;
  uint32_t side;
  VkClearColorValue clearColor;
};

inline void beginPicturePass(VkCommandBuffer commands, const PicturePass& pass) {
  VkRenderingAttachmentInfo color{};
  color.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  color.imageView = pass.color;
  color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  color.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
  color.resolveImageView = pass.resolve;
  color.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  color.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  color.clearValue.color = pass.clearColor;
  VkRenderingAttachmentInfo depth{};
  depth.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  depth.imageView = pass.depth;
  depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  depth.clearValue.depthStencil = {0.0f, 0};
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {pass.side, pass.side}};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &color;
  rendering.pDepthAttachment = &depth;
  vkCmdBeginRendering(commands, &rendering);
  const float side = static_cast<float>(pass.side);
  const VkViewport viewport = {0, 0, side, side, 0, 1};
  const VkRect2D scissor = {{0, 0}, {pass.side, pass.side}};
  vkCmdSetViewport(commands, 0, 1, &viewport);
  vkCmdSetScissor(commands, 0, 1, &scissor);
}

// Appends the copy of a square RGBA colour target (all layers, left in
// colour-attachment layout by the pass) into readback, ends the command
// buffer and submits it behind the `earlier` ones, which are ended already,
// in one submission; waits, and returns the bytes: layer by layer, packed
// rows.
inline std::vector<uint8_t> finishAndReadBack(VkCommandBuffer commands, VkImage image, uint32_t side,
                                              uint32_t layers, const BufferRecord& readback,
                                              std::vector<VkCommandBuffer> earlier = {}) {
  const Renderer& r = *gMemoryArena.renderer;
  recordImageBarrier(commands, image, VK_IMAGE_ASPECT_COLOR_BIT, layers, kColorToCopySource);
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

  earlier.push_back(commands);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = static_cast<uint32_t>(earlier.size());
  submit.pCommandBuffers = earlier.data();
  EXPECT_EQ(vkQueueSubmit(r.r_graphicsQueue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
  vkQueueWaitIdle(r.r_graphicsQueue);

  std::vector<uint8_t> bytes(static_cast<size_t>(layers) * side * side * 4);
  void* mapped = nullptr;
  EXPECT_EQ(vkMapMemory(r.r_device, readback.memory, 0, bytes.size(), 0, &mapped), VK_SUCCESS);
  std::memcpy(bytes.data(), mapped, bytes.size());
  vkUnmapMemory(r.r_device, readback.memory);
  return bytes;
}
