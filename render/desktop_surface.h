#pragma once
// The platform's window surface for the desktop window.
#include "app/app_window.h"

#include <vulkan/vulkan_core.h>

// The instance extension that creates it ("VK_KHR_win32_surface" or
// "VK_KHR_xcb_surface").
const char* desktopSurfaceExtension();

VkResult createWindowSurface(VkInstance instance, const AppWindow& window, VkSurfaceKHR* surface);
