#pragma once
// A long scripted session: measurements one after another at a fixed
// spacing, each started by right A (after a few presses that start it
// again while it settles, if asked), the right hand stepped 5 cm soon after
// each arming, alternately forward and back, and the wall of cubes switched
// on and off at a different phase of each measurement, some of them in a
// frame that also writes a line of the test. Builds the scenario and checks
// a run of it against the judge.
#include "tests/xr/simxr_trace.h"

#include <cstdint>
#include <string>
#include <vector>

struct MeasurementSeries {
  // Measurements after which the timeline repeats itself: the wall's three
  // phases and the step's two directions.
  static constexpr uint32_t kCycle = 6;

  uint32_t count = 0;
  uint64_t spacing = 1000;  // frames from one measurement's first press to the next one's
  uint32_t restarts = 0;    // presses 20 frames apart before each measurement's own press
  std::string head = "eye 48 48\n";  // headset and user lines before the timeline

  uint64_t firstPress(uint32_t i) const;
  uint64_t ownPress(uint32_t i) const;  // the press the measurement runs to the end from
  uint64_t stepFrame(uint32_t i) const;
  uint64_t exitFrame() const;  // the session is told to exit in this frame
  std::vector<uint64_t> startPresses() const;
  std::vector<uint64_t> wallPresses() const;
  // The scenario file; empty when the spacing leaves a measurement no room.
  std::string scenario() const;
};

// Checks with gtest that the run showed the series as the judge works it
// out from the trace: the presses where scripted, every green frame in the
// step's frame, both eyes of every rendered frame in the colour of its
// phase, the right grip located from the first press on, and the console
// from the focused state on exactly the expected messages.
void expectSeriesShown(const MeasurementSeries& series, const Trace& trace, const std::string& console);
