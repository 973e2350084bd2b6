/*
 * Runs the drift-then-motion test one frame at a time and shows its stage as the colour of the
 * enclosing cube. A start press begins a settle delay, after which right-hand positions are
 * sampled; analyse turns them into a threshold and a reference and arms the watch. The first frame
 * beyond the threshold changes the watch into a hold, which ends the test. The stages are flags in
 * MotionTest, and runFrame tests them in stage order, so one frame can finish a stage and enter
 * the next.
 */
#include "motion/motion_test.h"

#include "app/console_out.h"
#include "audio/audio_engine.h"
#include "motion/add_cube.h"
#include "motion/add_sphere.h"
#include "motion/cube_batch.h"

namespace {

constexpr uint16_t kSettleFrames = 300;
constexpr uint16_t kLastSampleSlot = 300;  // a measurement stores slots 0 to 300
constexpr uint16_t kDriftSamples = 300;    // slots the drift is measured over
constexpr uint16_t kHoldFrames = 300;
constexpr float kMinimumThreshold = 0.0005f;
constexpr float kThresholdFactor = 1.1f;

constexpr float kGridCellEdge = 0.02f;
constexpr float kGridSpacing = 0.1f;
constexpr uint32_t kGridColumns = 32;
constexpr float kGridDistance = 2.0f;

constexpr Vec3 kBlack = {0.0f, 0.0f, 0.0f};
constexpr Vec3 kGrey = {0.1f, 0.1f, 0.1f};
constexpr Vec3 kBlue = {0.0f, 0.0f, 1.0f};
constexpr Vec3 kRed = {1.0f, 0.0f, 0.0f};
constexpr Vec3 kGreen = {0.0f, 1.0f, 0.0f};

void addMarkers(const MotionTestInput& input, CubeBatch& batch) {
  for (uint32_t hand = 0; hand < kHandCount; ++hand) {
    if (input.handLocated[hand]) addSphere(batch, input.handPosition[hand], kMarkerRadius, kBlack);
  }
}

void start(MotionTest& test, ConsoleOut& console, AudioEngine& audio) {
  console.writeText("\nPlace the controllers on a static surface.");
  // Only the measurement restarts; a running watch or hold goes on.
  test.sampleCount = 0;
  test.settleFrames = 0;
  test.measuring = true;
  test.settling = true;
  test.cubeColor = kBlack;
  audio.requestCue(kCueSound);
}

// True in the frame that stores the last sample.
bool advanceMeasurement(MotionTest& test, const MotionTestInput& input, ConsoleOut& console) {
  if (test.settling) {
    // The press frame is the first to count. After 300 counted frames, the 301st ends the delay
    // without storing a sample; the first sample comes one frame later.
    if (test.settleFrames == kSettleFrames) {
      test.settling = false;
      console.writeText("\nDelay over. Measuring Drift");
      test.cubeColor = kBlue;
    } else {
      ++test.settleFrames;
    }
    return false;
  }
  test.samples[test.sampleCount] = input.rightPosition;
  ++test.sampleCount;
  // Storing slot 300 raises the count to 301 and ends the measurement, which keeps the index well
  // inside the 320 slots.
  if (test.sampleCount > kLastSampleSlot) {
    test.measuring = false;
    return true;
  }
  return false;
}

void analyse(MotionTest& test, ConsoleOut& console) {
  // Drift is the furthest any of the first 300 samples lies from the first.
  float maxDelta = 0.0f;
  for (uint32_t i = 0; i < kDriftSamples; ++i) {
    const float d = absF(vec3Length(vec3Sub(test.samples[0], test.samples[i])));
    if (d > maxDelta) maxDelta = d;
  }
  console.writeText("\nMax Delta from Initial Position: ").writeNumber(maxDelta);
  // A drift of 0.002 m gives a threshold of 0.0022 m, while one of 0.0001 m is raised to the floor
  // of 0.0005 m.
  test.threshold = maxDelta < kMinimumThreshold ? kMinimumThreshold : maxDelta * kThresholdFactor;
  console.writeText("\nRequired Move: ").writeNumber(test.threshold);
  // The watch measures from where the controller lay when sampling ended.
  test.reference = test.samples[kLastSampleSlot];
  test.armed = true;
  test.cubeColor = kRed;
}

void watch(MotionTest& test, const MotionTestInput& input) {
  if (motionWatchDistance(test, input.rightPosition) > test.threshold) {
    test.armed = false;
    test.detected = true;
    test.cubeColor = kGreen;
  }
}

void hold(MotionTest& test, ConsoleOut& console) {
  // The detection frame is the first hold frame.
  ++test.holdFrames;
  // The cube stays green for 300 frames, unless a new start recolours it; the 301st ends the hold
  // and is already drawn grey.
  if (test.holdFrames > kHoldFrames) {
    console.writeText("\n=== Test Complete. ===\n");
    test.detected = false;
    test.holdFrames = 0;
    test.cubeColor = kGrey;
  }
}

void fillGridPositions(MotionTest& test) {
  for (uint32_t n = 0; n < kNoiseGridCells; ++n) {
    // Row by row: cell 33 is column 1 of row 1 and lies at (0.1, 0.1).
    test.gridPositions[n] = {kGridSpacing * static_cast<float>(n % kGridColumns),
                             kGridSpacing * static_cast<float>(n / kGridColumns)};
  }
  test.gridPending = false;
}

void addNoiseGrid(const MotionTest& test, CubeBatch& batch) {
  for (uint32_t n = 0; n < kNoiseGridCells; ++n) {
    const Vec2 p = test.gridPositions[n];
    // The grid's second coordinate becomes height, so the cells stand in a vertical plane two
    // metres forward of the origin.
    addCube(batch, {p.x, kGridDistance, p.y}, kGridCellEdge, kRed);
  }
}

}  // namespace

float motionWatchDistance(const MotionTest& test, Vec3 rightPosition) {
  return absF(vec3Length(vec3Sub(test.reference, rightPosition)));
}

void MotionTest::runFrame(const MotionTestInput& input, ConsoleOut& console, AudioEngine& audio, CubeBatch& batch) {
  addMarkers(input, batch);
  if (input.startPressed) start(*this, console, audio);
  const bool analysisDue = measuring && advanceMeasurement(*this, input, console);
  // The reference is the sample stored in this same frame, so the watch below runs at once but
  // measures a distance of zero and cannot fire yet.
  if (analysisDue) analyse(*this, console);
  // Evaluated before the enclosing cube is added, so the frame whose pose
  // shows the motion is the frame drawn green.
  if (armed) watch(*this, input);
  if (detected) hold(*this, console);
  cubeFirstIndex = batch.indexCount();
  addCube(batch, {0.0f, 0.0f, 0.0f}, kEnclosingEdge, cubeColor);
  cubeIndexCount = batch.indexCount() - cubeFirstIndex;
  // Done once, in the first frame; later frames reuse the stored positions.
  if (gridPending) fillGridPositions(*this);
  if (input.noisePressed) {
    noiseOn = !noiseOn;
    console.writeText("\nNoise: ").writeText(noiseOn ? "On." : "Off.");
  }
  // Added after the markers and the enclosing cube, so those claim the batch's room first.
  if (noiseOn) addNoiseGrid(*this, batch);
}
