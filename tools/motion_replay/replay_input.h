#pragma once
// Reads the per-frame input CSV of motion-replay: one header line, then one
// line per rendered frame.
#include "core/vec.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct ReplayFrame {
  uint64_t frame;
  bool startPressed;
  bool noisePressed;
  bool located[2];  // 0 left, 1 right
  Vec3 position[2];  // scene coordinates, metres
};

extern const char* const kReplayInputHeader;

// Reads every line; on the first bad one stops with false and a message
// that names the line.
bool readReplayInput(std::istream& in, std::vector<ReplayFrame>& frames, std::string& error);
