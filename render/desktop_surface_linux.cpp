/*
 * Makes the window surface through XCB and names the instance extension that must be enabled
 * before createWindowSurface is called.
 */
#include "render/desktop_surface.h"

#include <xcb/xcb.h>
#include <vulkan/vulkan_xcb.h>

#include <cstdint>

// AppWindow on X: instance is the connection, handle the window id.
const char* desktopSurfaceExtension() { return VK_KHR_XCB_SURFACE_EXTENSION_NAME; }

VkResult createWindowSurface(VkInstance instance, const AppWindow& window, VkSurfaceKHR* surface) {
  VkXcbSurfaceCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR;
  info.connection = static_cast<xcb_connection_t*>(window.instance);
  // The window id travels as a pointer value; uintptr_t turns it back into an integer before
  // narrowing.
  info.window = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(window.handle));
  return vkCreateXcbSurfaceKHR(instance, &info, nullptr, surface);
}
