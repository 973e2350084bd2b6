/*
 * Makes the window surface from a Win32 window and names the instance extension that must be
 * enabled for it.
 */
#include "render/desktop_surface.h"

#include <windows.h>
#include <vulkan/vulkan_win32.h>

const char* desktopSurfaceExtension() { return VK_KHR_WIN32_SURFACE_EXTENSION_NAME; }

VkResult createWindowSurface(VkInstance instance, const AppWindow& window, VkSurfaceKHR* surface) {
  VkWin32SurfaceCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_WIN32_SURFACE_CREATE_INFO_KHR;
  // AppWindow on Windows: instance is the HINSTANCE, handle the HWND.
  info.hinstance = static_cast<HINSTANCE>(window.instance);
  info.hwnd = static_cast<HWND>(window.handle);
  return vkCreateWin32SurfaceKHR(instance, &info, nullptr, surface);
}
