#pragma once
// Commands recorded and run once during start-up, from the first desktop
// command pool, on the graphics queue.
#include <vulkan/vulkan_core.h>

// A command buffer begun for one submission; null when there is no pool or
// the buffer cannot be had.
VkCommandBuffer beginOneTimeCommands();

// Ends and submits the buffer, waits until the queue is idle and frees it.
void runOneTimeCommands(VkCommandBuffer commands);
