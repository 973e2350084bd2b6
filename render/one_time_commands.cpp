/*
 * Runs short command sequences synchronously on the graphics queue, using the first command pool.
 * beginOneTimeCommands hands out a buffer already recording, the caller fills it, and
 * runOneTimeCommands submits, waits and frees it, so each begun buffer must be passed on. A null
 * buffer means nothing can be recorded.
 */
#include "render/one_time_commands.h"

#include "core/memory_arena.h"
#include "render/renderer.h"

VkCommandBuffer beginOneTimeCommands() {
  const Renderer& r = *gMemoryArena.renderer;
  if (r.r_device == VK_NULL_HANDLE || r.r_commandPools[0] == VK_NULL_HANDLE) return VK_NULL_HANDLE;
  VkCommandBufferAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocate.commandPool = r.r_commandPools[0];
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  if (vkAllocateCommandBuffers(r.r_device, &allocate, &commands) != VK_SUCCESS) return VK_NULL_HANDLE;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (vkBeginCommandBuffer(commands, &begin) != VK_SUCCESS) {
    vkFreeCommandBuffers(r.r_device, r.r_commandPools[0], 1, &commands);
    return VK_NULL_HANDLE;
  }
  return commands;
}

void runOneTimeCommands(VkCommandBuffer commands) {
  const Renderer& r = *gMemoryArena.renderer;
  if (commands == VK_NULL_HANDLE) return;
  if (vkEndCommandBuffer(commands) == VK_SUCCESS) {
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    // Waiting for the whole queue takes the place of a fence; the buffer may be freed only once it
    // is no longer pending.
    if (vkQueueSubmit(r.r_graphicsQueue, 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS) vkQueueWaitIdle(r.r_graphicsQueue);
  }
  // Reached after a failed end or submit as well, so the buffer goes back to its pool on each of
  // these paths.
  vkFreeCommandBuffers(r.r_device, r.r_commandPools[0], 1, &commands);
}
