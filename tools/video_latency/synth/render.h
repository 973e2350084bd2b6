#pragma once
// Draws the camera's frames of a scene: a still background, the headset with
// its lens showing the headset frames, and the striped controller sliding
// sideways; each frame integrates its exposure time (motion blur), goes
// through a camera's colour crosstalk and gets sensor noise.
#include "scene.h"

#include <cstdint>
#include <random>
#include <vector>

class SceneRenderer {
 public:
  SceneRenderer(const SynthScene& scene, const Headset& headset, const std::vector<SynthTruth>& truth);

  // The frame whose exposure starts at time t, as packed 8-bit RGB.
  void frame(double t, std::vector<uint8_t>* rgb);

  // How far right of its rest the controller is at time t, pixels.
  double controllerOffset(double t) const;
  // Where the marker's centre lies in the headset frame shown from
  // displayTime on (seconds after the video's first frame), pixels.
  void markerCentre(double displayTime, double* x, double* y) const;
  // The hand's right edge at time t (pixels), or NaN when it is not there.
  double handEdge(double t) const;

 private:

  const SynthScene& scene_;
  const Headset& headset_;
  std::vector<double> motionStart_;
  std::vector<double> returnStart_;
  std::vector<SynthTruth> truth_;
  std::vector<Linear> background_;  // with the headset body, without lens and controller
  Rect lensBox_;
  std::vector<float> lensCover_;  // per pixel of lensBox_
  Rect path_;
  std::vector<float> codeOfLinear_;  // 8-bit code value, fractional, by linear light * table size
  std::vector<float> gauss_;
  std::mt19937 random_;
  std::vector<Linear> lensAccum_;
  std::vector<float> pathCover_, pathValue_;
  std::vector<float> handCover_;  // per column of the frame, over the exposure
};
