// Vulkan work the runtime does on the app's device and queue.
#pragma once

#include "objects.h"

#include <functional>

namespace simxr {

std::optional<uint32_t> findMemoryType(VkPhysicalDevice physicalDevice, uint32_t typeBits,
                                       VkMemoryPropertyFlags wanted);

// Records commands into a fresh command buffer from the session's pool,
// submits them to the app's queue and waits for them to finish.
bool submitAndWait(Session& session, const std::function<void(VkCommandBuffer)>& record);

bool isDepthFormat(VkFormat format);
bool hasStencil(VkFormat format);
// 8-bit four-channel formats the compositor can read; swapRedBlue for BGRA order.
bool readableColourFormat(VkFormat format, bool& swapRedBlue);

}  // namespace simxr
