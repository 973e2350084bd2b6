#pragma once
// One trial's check picture: the controller region in the frames around the
// motion onset, the lens in the frames around the change to green, and both
// signals close up.
#include "analysis.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Packed RGB pixels of the two regions in one frame.
struct FrameCrops {
  std::vector<uint8_t> lens;
  std::vector<uint8_t> controller;
};

// Frames each side of an onset that the picture shows.
constexpr int kFramesAroundOnset = 3;

bool writeTrialPicture(const Analysis& a, const TrialResult& t, const std::map<size_t, FrameCrops>& crops,
                       const std::string& path);
