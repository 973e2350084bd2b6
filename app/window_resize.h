#pragma once
// When a size change of the desktop window re-creates the desktop swapchain.
#include <cstdint>

// Size types of a size change, numbered as Windows numbers them.
constexpr uint32_t kSizeRestored = 0;
constexpr uint32_t kSizeMinimized = 1;
constexpr uint32_t kSizeMaximized = 2;

// Only a restored or maximised window whose new client area has both a
// width and a height: a swapchain cannot have an empty image.
constexpr bool sizeChangeRebuildsSwapchain(uint32_t sizeType, uint32_t width, uint32_t height) {
  return (sizeType == kSizeRestored || sizeType == kSizeMaximized) && width != 0 && height != 0;
}
