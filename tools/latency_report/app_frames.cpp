#include "app_frames.h"

ScenePoint sceneFromStage(const std::array<float, 3>& stage) { return {stage[0], -stage[2], stage[1]}; }

std::vector<AppFrame> appFramesOf(const std::vector<TraceFrame>& trace) {
  std::vector<AppFrame> frames;
  bool inputBefore = true;  // the start of the trace counts as an input with A up
  bool syncedDown = false;
  bool known = false;
  ScenePoint last{0.0f, 0.0f, 0.0f};
  for (size_t row = 0; row < trace.size(); ++row) {
    const TraceFrame& t = trace[row];
    if (!t.shouldRender) continue;
    // The app locates every active grip pose, so a grip the runtime tracked
    // but the app did not locate had no active pose: no controller input
    // reached the app in this frame (none connected, or not bound).
    const bool input = !t.gripPresent || t.gripLocated;
    const bool down = input && t.rightA;
    // A button already down when the input comes back is no press.
    const bool edge = down && inputBefore && !syncedDown;
    inputBefore = input;
    syncedDown = down;
    if (t.gripLocated) {
      known = true;
      last = sceneFromStage(t.grip);
    }
    frames.push_back({row, edge && known, t.gripLocated, last});
  }
  return frames;
}
