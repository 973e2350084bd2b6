#pragma once
// Writes the per-frame output CSV of motion-replay.
#include "motion/motion_test.h"

#include <cstdint>
#include <ostream>
#include <string>

struct ReplayFrameResult {
  uint64_t frame;
  const MotionTest* test;  // state after the frame
  bool watchRan;           // the motion watch compared this frame's position
  float watchDistance;     // meaningful when watchRan
  uint32_t vertices, indices;
};

extern const char* const kReplayOutputHeader;

// The running parts of the test joined by '+' ("Settling+Armed"), or "Idle".
std::string replayPhaseName(const MotionTest& test);

void writeReplayLine(std::ostream& out, const ReplayFrameResult& result);
