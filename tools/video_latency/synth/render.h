#pragma once
// Draws the camera's frames of a scene: a still background, the headset with
// its lens showing the headset frames, and the striped controller sliding
// sideways; each frame integrates its exposure time (motion blur, each row
// its own with a rolling shutter), moves with the camera's shake, goes
// through a camera's colour crosstalk and gets sensor noise.
#include "camera_motion.h"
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
  // The background pixels of the picture moved by the camera's shake.
  void shakenBackground(PictureShift shift);
  // Each column's part covered by the controller, and its light, over an
  // exposure starting `delay` after the frame's time; and the hand's.
  void controllerColumns(double t, double delay, PictureShift shift, float* cover, float* value) const;
  void handColumns(double t, double delay, PictureShift shift, float* cover) const;

  const SynthScene& scene_;
  const Headset& headset_;
  std::vector<double> motionStart_;
  std::vector<double> returnStart_;
  std::vector<SynthTruth> truth_;
  std::vector<Linear> background_;  // with the headset body, without lens and controller
  CameraMotion motion_;
  int margin_ = 0;  // pixels the lens box and the controller's path are widened by for the shake
  Rect body_;
  std::vector<Linear> shaken_;
  Rect lensBox_;
  std::vector<float> lensCover_;  // per pixel of lensBox_
  Rect path_;
  std::vector<float> codeOfLinear_;  // 8-bit code value, fractional, by linear light * table size
  std::vector<float> gauss_;
  std::mt19937 random_;
  std::vector<Linear> lensAccum_;
  std::vector<float> pathCover_, pathValue_;
  std::vector<float> handCover_;  // per pixel of the frame, over the exposure
  std::vector<float> columnCover_, columnValue_;
};
