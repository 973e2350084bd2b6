#pragma once
// The GPU, its graphics queue family and the logical device.
#include "render/extension_names.h"

// "VK_KHR_swapchain", then the runtime's device extensions not yet listed.
void collectDeviceExtensions(NameList& extensions, NameList& runtimeNames);

// Step 2 of initRenderer: the first GPU, its memory properties, the device
// with the runtime's extensions and its one graphics queue.
void createVulkanDevice();
