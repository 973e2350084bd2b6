#pragma once
// The lag through the whole movement: the real controller tracked by its
// own pattern, the virtual one (its black marker in the lens) by its
// centroid; the marker's displacement mapped onto the controller's by their
// travels from rest to rest; for each moment of the push, how much later
// the marker reached the displacement the controller had reached then.
#include "recording.h"

#include <cstddef>
#include <string>
#include <vector>

struct LagInputs {
  size_t restFirst = 0;  // the frames of the controller's picture at rest
  size_t restLast = 0;
  double onset = 0.0;  // the motion onset, seconds
  size_t lastFrame = 0;  // the last frame to follow (the end of the green)
  double controllerDelay = 0.0;  // when the controller's and the lens's rows start their exposure
  double lensDelay = 0.0;
  double exposure = 0.0;  // the exposure taken, seconds
  double exposureSpread = 0.0;  // how far the true exposure may lie from it
  double framePeriod = 0.0;    // the camera's
  double displayPeriod = 0.0;  // the headset display's refresh interval
  bool flashing = false;       // a low-persistence display
  double pxPerMm = 0.0;        // 0: no scale
};

struct LagPoint {
  double time = 0.0;          // when the controller had moved controllerPx, seconds
  double controllerPx = 0.0;  // along its motion, from rest
  // The marker's displacement at that moment, mapped onto the controller's
  // (how far behind it was), and in pixels of the lens.
  double markerMappedPx = 0.0;
  double markerLensPx = 0.0;
  double lagMs = 0.0;         // how much later the marker had got as far
  double uncertaintyMs = 0.0;
};

struct MovementLag {
  bool found = false;
  std::string problem;  // why there is no curve
  double controllerTravelPx = 0.0;  // rest to rest
  double markerTravelPx = 0.0;      // in the lens
  double markerPerControllerPx = 0.0;
  std::vector<LagPoint> points;  // in the order of the push
  size_t unseen = 0;  // moments left out: the marker was not seen around them
  bool uneven = false;  // the lens around the marker was lit unevenly (the wall of cubes): a wider +-
  bool settled = false;  // the lag over the push's later part
  double settledLagMs = 0.0;
  double settledUncertaintyMs = 0.0;
  // The lag still changed over the push's later part by more than its +-
  // there (first point of that part less its last): the runtime's
  // prediction had not caught up by the end of the push.
  bool easing = false;
  double easingMs = 0.0;
  // Per frame followed, for the plot: exposure middles, the controller's
  // displacement and the marker's mapped onto it (NaN where not seen).
  std::vector<double> frameTime;
  std::vector<double> controllerPx;
  std::vector<double> markerMappedPx;
};

MovementLag followMovementLag(const Recording& rec, const LagInputs& in);
