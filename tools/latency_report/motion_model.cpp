/*
 * Replays the test frame by frame: a press starts a settling delay, samples follow, the analysis
 * sets a threshold and arms a watch, and the first position beyond it turns the cube green for a
 * time. The colour is stored after these steps, so a change shows in the frame that caused it.
 */
#include "motion_model.h"

#include <array>
#include <cmath>

namespace {

constexpr int kSettleFrames = 300;
constexpr size_t kSampleCount = 301;  // the drift uses the first 300; the last is the reference
constexpr size_t kDriftSamples = 300;
constexpr int kHoldFrames = 300;
constexpr float kMinimumMove = 0.0005f;
constexpr float kMoveFactor = 1.1f;

}  // namespace

float sceneDistance(ScenePoint a, ScenePoint b) {
  const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
  return std::sqrt((x * x + y * y) + z * z);
}

ModelRun runMotionModel(const std::vector<AppFrame>& frames) {
  ModelRun run;
  bool measuring = false, settling = true, armed = false, detected = false;
  int settled = 0, held = 0;
  size_t press = 0;
  std::array<ScenePoint, kSampleCount> samples{};
  size_t sampleCount = 0;
  Shade cube = Shade::Grey;

  for (size_t i = 0; i < frames.size(); ++i) {
    const AppFrame& f = frames[i];
    // Restarts settling and sampling from any state, but leaves an armed watch and a running green
    // hold as they are.
    if (f.startPressed) {
      run.presses.push_back(i);
      press = i;
      measuring = true;
      settling = true;
      settled = 0;
      sampleCount = 0;
      cube = Shade::Black;
    }
    bool analysisDue = false;
    if (measuring) {
      if (settling) {
        // With a press in frame 0, settled reaches 300 in frame 299, frame 300 turns blue without
        // a sample, and frames 301 to 601 fill the samples.
        if (settled == kSettleFrames) {
          settling = false;
          cube = Shade::Blue;
        } else {
          ++settled;
        }
      } else {
        samples[sampleCount++] = f.right;
        if (sampleCount == kSampleCount) {
          measuring = false;
          analysisDue = true;
        }
      }
    }
    if (analysisDue) {
      float maxDelta = 0.0f;
      for (size_t s = 0; s < kDriftSamples; ++s) {
        const float d = std::fabs(sceneDistance(samples[0], samples[s]));
        if (d > maxDelta) maxDelta = d;
      }
      // A drift of 0.0004 gives the minimum, 0.0005; a drift of 0.002 gives 0.0022.
      const float threshold = maxDelta < kMinimumMove ? kMinimumMove : maxDelta * kMoveFactor;
      run.analyses.push_back({press, i, maxDelta, threshold, samples[kSampleCount - 1], false, 0, 0.0f});
      armed = true;
      cube = Shade::Red;
    }
    if (armed) {
      ModelAnalysis& a = run.analyses.back();
      const float d = std::fabs(sceneDistance(a.reference, f.right));
      if (d > a.threshold) {
        armed = false;
        detected = true;
        a.detected = true;
        a.detection = i;
        a.detectionDistance = d;
        cube = Shade::Green;
      }
    }
    // The detection frame counts as the first held one, so grey returns 300 frames after it.
    if (detected && ++held > kHoldFrames) {
      detected = false;
      held = 0;
      cube = Shade::Grey;
    }
    run.cube.push_back(cube);
  }
  return run;
}
