#pragma once
// The renderer's shutdown; the XR side's Vulkan objects go first, through
// XrContext::destroyXrVulkanObjects.

// After the XR side: every desktop object, then device and instance. No
// Vulkan call may follow.
void destroyRenderer();
