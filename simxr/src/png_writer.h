// Writes 8-bit RGBA images as PNG files (zlib for the image data).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simxr {

bool writePng(const std::string& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);

}  // namespace simxr
