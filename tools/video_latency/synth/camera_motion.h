#pragma once
// How a handheld or bumped camera moves and how its auto-exposure drifts,
// made up but the same for the same seed: a smooth random walk of the
// picture with now and then a bump (a quick push that rings out), and a
// slow swing of the exposure's gain. Still at the video's first frame, so
// regions given in its picture are where the scene lies then.
#include <vector>

struct SynthScene;

struct PictureShift {
  double x = 0.0;  // pixels the whole picture moved right
  double y = 0.0;  // and down
};

class CameraMotion {
 public:
  CameraMotion(const SynthScene& scene, double duration);
  PictureShift shift(double t) const;
  // The exposure's gain at time t (1: as at the start).
  double gain(double t) const;
  // No shift ever reaches this many pixels in either axis.
  double reach() const { return reach_; }

 private:
  struct Bump {
    double time, x, y;
  };
  double step_ = 0.05;  // seconds between the walk's points
  std::vector<PictureShift> walk_;
  std::vector<Bump> bumps_;
  double drift_ = 0.0;
  double driftPhase_ = 0.0;
  double reach_ = 0.0;
};
