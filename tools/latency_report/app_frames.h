#pragma once
// The trace as the app's Motion test saw it: only frames the runtime asked
// to render, with the start press and the right position the app derived.
#include "trace_reader.h"

#include <cstddef>
#include <vector>

// Scene coordinates, metres: x right, y forward, z up.
struct ScenePoint {
  float x, y, z;
};

struct AppFrame {
  size_t row;  // index into the trace frames
  bool startPressed;
  bool rightLocated;
  ScenePoint right;  // the position the test measures in this frame
};

// Assumes the session was focused in every rendered frame (the trace does
// not record focus): actions are synchronised once per rendered frame, so a
// press is a rendered frame whose right A is down after a rendered frame (or
// the start) where it was up. A frame whose right grip the runtime tracked but
// the app did not locate had no controller input at all: A is not received
// there, and A held into the next frame with input is no press. A press
// before the right grip was ever located is not passed on, and a frame that
// did not locate the right grip measures the last located position.
std::vector<AppFrame> appFramesOf(const std::vector<TraceFrame>& trace);

// An OpenXR STAGE position (X, Y, Z) as the scene position (X, -Z, Y).
ScenePoint sceneFromStage(const std::array<float, 3>& stage);
