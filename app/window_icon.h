#pragma once
// The 32-bit image of the icon group, as window managers on X take it
// (_NET_WM_ICON: width, height, then ARGB pixels row by row from the top).
#include <cstdint>

struct IconImage {
  uint32_t width;
  uint32_t height;
  const uint8_t* pixels;  // BGRA rows of the icon file, bottom row first
};

// Finds the largest 32-bit image of an .ico file; false when there is none
// or the file is cut short.
bool findIconImage32(const uint8_t* file, uint64_t size, IconImage& image);

// Cardinals needed for the image: 2 + width x height.
uint64_t netWmIconLength(const IconImage& image);

// Writes the _NET_WM_ICON cardinals into out (netWmIconLength entries).
void writeNetWmIcon(const IconImage& image, uint32_t* out);
