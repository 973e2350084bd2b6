#pragma once
// The ways a failed Vulkan call is reported, one helper each, so a call site
// stays one line and its text exact: a console message or a fatalBox, after
// which execution goes on. A call that makes an object also leaves its
// handle null on failure, whatever the driver wrote there, because a null
// handle is how later steps learn of the failure. Anything but VK_SUCCESS
// counts as failure. Each returns whether the call succeeded.
#include "app/console_out.h"
#include "render/fatal_box.h"

#include <vulkan/vulkan_core.h>

inline bool succeededOrBox(VkResult result, const char* boxText) {
  if (result == VK_SUCCESS) return true;
  fatalBox(boxText);
  return false;
}

inline bool succeededOrMessage(VkResult result, const char* message) {
  if (result == VK_SUCCESS) return true;
  consoleMessage(message);
  return false;
}

// Reports nothing: for the calls whose failure has no message of its own.
template <typename Handle>
bool created(VkResult result, Handle& handle) {
  if (result == VK_SUCCESS) return true;
  handle = VK_NULL_HANDLE;
  return false;
}

template <typename Handle>
bool createdOrBox(VkResult result, Handle& handle, const char* boxText) {
  if (created(result, handle)) return true;
  fatalBox(boxText);
  return false;
}

template <typename Handle>
bool createdOrMessage(VkResult result, Handle& handle, const char* message) {
  if (created(result, handle)) return true;
  consoleMessage(message);
  return false;
}
