#include "app_frames.h"

ScenePoint sceneFromStage(const std::array<float, 3>& stage) { return {stage[0], -stage[2], stage[1]}; }

std::vector<AppFrame> appFramesOf(const std::vector<TraceFrame>& trace) {
  std::vector<AppFrame> frames;
  bool syncedDown = false;
  bool known = false;
  ScenePoint last{0.0f, 0.0f, 0.0f};
  for (size_t row = 0; row < trace.size(); ++row) {
    const TraceFrame& t = trace[row];
    if (!t.shouldRender) continue;
    const bool edge = t.rightA && !syncedDown;
    syncedDown = t.rightA;
    if (t.gripLocated) {
      known = true;
      last = sceneFromStage(t.grip);
    }
    frames.push_back({row, edge && known, t.gripLocated, last});
  }
  return frames;
}
