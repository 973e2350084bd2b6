#pragma once
// The drift-then-motion test on the right controller: a settle delay, a drift
// measurement, then a watch for the first frame that moves further than the
// drift allows. Advanced once per rendered XR frame.
#include "core/vec.h"

#include <cstdint>

struct AudioEngine;
struct ConsoleOut;
struct CubeBatch;

constexpr uint32_t kMotionSampleSlots = 320;
constexpr uint32_t kNoiseGridCells = 1024;
constexpr uint32_t kHandCount = 2;
constexpr uint32_t kRightHand = 1;
// The cube around the viewer, centred on the scene's origin.
constexpr float kEnclosingEdge = 15.0f;
// The sphere drawn at each located controller.
constexpr float kMarkerRadius = 0.03f;

// What the frame hands over; positions are scene coordinates, metres.
struct MotionTestInput {
  bool startPressed;  // start_test went down since the last action sync
  bool noisePressed;  // toggle_noise went down since the last action sync
  bool handLocated[kHandCount];  // 0 left, 1 right
  Vec3 handPosition[kHandCount];  // meaningful where located
  Vec3 rightPosition;  // the position the test measures
};

// One instance for the process; the member initialisers are its start state.
struct MotionTest {
  bool measuring = false;
  bool settling = true;
  uint16_t settleFrames = 0;
  uint16_t sampleCount = 0;
  Vec3 samples[kMotionSampleSlots] = {};
  float threshold = 0.0f;
  Vec3 reference = {0.0f, 0.0f, 0.0f};
  bool armed = false;
  bool detected = false;
  uint16_t holdFrames = 0;
  Vec3 cubeColor = {0.1f, 0.1f, 0.1f};
  // Where this frame's enclosing cube lies in the batch's indices (a count
  // of 0: it did not fit), for a frame that draws it as its clear.
  uint32_t cubeFirstIndex = 0;
  uint32_t cubeIndexCount = 0;
  bool noiseOn = false;
  bool gridPending = true;
  Vec2 gridPositions[kNoiseGridCells] = {};

  // Console messages, at most one cue request, and the frame's markers,
  // enclosing cube and noise grid appended to the batch.
  void runFrame(const MotionTestInput& input, ConsoleOut& console, AudioEngine& audio, CubeBatch& batch);
};

// The distance the motion watch compares with the threshold.
float motionWatchDistance(const MotionTest& test, Vec3 rightPosition);
