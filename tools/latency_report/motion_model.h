#pragma once
// The judge's own account of the Motion test over the frames the app saw:
// settle delay, drift sampling, threshold and motion watch, in the app's
// single-precision arithmetic, and the cube colour every frame should show.
#include "app_frames.h"
#include "pixel_shade.h"

#include <cstddef>
#include <vector>

struct ModelAnalysis {
  size_t press;  // index into the app frames of the press that began the measurement
  size_t frame;  // index of the frame that stored the last sample and armed the watch
  float maxDelta;
  float threshold;
  ScenePoint reference;
  bool detected;
  size_t detection;  // first frame further than the threshold from the reference
  float detectionDistance;
};

struct ModelRun {
  std::vector<Shade> cube;  // per app frame
  std::vector<size_t> presses;
  std::vector<ModelAnalysis> analyses;
};

ModelRun runMotionModel(const std::vector<AppFrame>& frames);

// The distance the watch compares, (x·x + y·y) + z·z under one square root.
float sceneDistance(ScenePoint a, ScenePoint b);
