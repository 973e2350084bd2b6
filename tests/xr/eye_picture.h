#pragma once
// An eye picture the simulated headset wrote (8-bit RGBA PNG, rows without
// a filter, as its compositor writes them).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct EyePicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;
  std::string error;  // empty when the file was read

  uint32_t count(const std::function<bool(const uint8_t* pixel)>& match) const;
};

EyePicture readEyePicture(const std::string& path);
